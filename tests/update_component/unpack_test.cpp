/*
 * Builds small packages as byte vectors, hands them to unpack_package and compares the resulting
 * folder with a map from relative path to content. In that map a folder reads "dir" and a symbolic
 * link reads "-> target", so one comparison covers names, kinds and contents. Modes, times and
 * link counts don't show there and are checked with stat. The tests move from well-formed packages
 * to entries that are skipped while the call succeeds, then to entries and damaged bytes that make
 * the whole call fail.
 */
#include "package_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "fixture.h"

namespace velto_desk {
namespace {

using namespace update_test;

// dest() lies two levels below the temporary folder and outside() one level, so "../../outside"
// seen from dest() is exactly outside(). The targets and ".." paths in the tests count on this
// depth.
class Unpack : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dest());
    fs::create_directories(outside());
  }
  fs::path dest() const { return dir_ / "stage" / "new"; }
  fs::path outside() const { return dir_ / "outside"; }
  shell::Status unpack(const std::vector<Entry>& entries) {
    return unpack_package(make_package(entries), dest());
  }

  TempDir dir_;
};

// The first path component is dropped: "Velto Desk.app/bin/tool" arrives as "bin/tool". The hard
// link names its target by the archive path, so that path has to lose its first component as well.
// "deep" and "deep/er" have no entries of their own and must be created for the file.
TEST_F(Unpack, WritesEntriesBelowTheTopFolderWithModesAndTimes) {
  Entry tool = entry_file("Velto Desk.app/bin/tool", "#!/bin/sh\n", 0755);
  tool.mtime = 1'500'000'000;
  Entry data_folder = entry_folder("Velto Desk.app/share/", 0750);
  data_folder.mtime = 1'400'000'000;
  auto ok = unpack({entry_folder("Velto Desk.app/"), entry_folder("Velto Desk.app/bin/"), tool,
                    entry_file("Velto Desk.app/secret", "s", 0600), data_folder,
                    entry_file("Velto Desk.app/share/readme", "hello"),
                    entry_symlink("Velto Desk.app/bin/alias", "tool"),
                    entry_symlink("Velto Desk.app/share/up", "../bin/tool"),
                    entry_hardlink("Velto Desk.app/bin/tool2", "Velto Desk.app/bin/tool"),
                    entry_file("Velto Desk.app/deep/er/file", "implicit parents")});
  ASSERT_TRUE(ok) << ok.error().message;
  // The top folder itself has no line here. A hard link lists like a plain file with the same
  // content, so only the link count further down tells it from a copy.
  std::map<std::string, std::string> expected = {{"bin", "dir"},
                                                 {"bin/tool", "#!/bin/sh\n"},
                                                 {"bin/alias", "-> tool"},
                                                 {"bin/tool2", "#!/bin/sh\n"},
                                                 {"secret", "s"},
                                                 {"share", "dir"},
                                                 {"share/readme", "hello"},
                                                 {"share/up", "-> ../bin/tool"},
                                                 {"deep", "dir"},
                                                 {"deep/er", "dir"},
                                                 {"deep/er/file", "implicit parents"}};
  EXPECT_EQ(tree(dest()), expected);

  struct stat st {};
  ASSERT_EQ(::stat((dest() / "bin/tool").c_str(), &st), 0);
  // The mask 07777 keeps the set-ID and sticky bits in the comparison and drops the file type, so
  // a stray special bit would fail here too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_mtime, 1'500'000'000);
  // bin/tool and bin/tool2 are two names of one file. A copy would leave the count at 1.
  EXPECT_EQ(st.st_nlink, 2u);
  ASSERT_EQ(::stat((dest() / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dest() / "share").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // The folder's time is the archive's, although entries were written into it later.
  EXPECT_EQ(st.st_mtime, data_folder.mtime);
}

// Each entry has a different first component, so the name is neither fixed nor compared between
// entries. In "x/./c" the "x" is dropped and the "." vanishes, which leaves "c".
TEST_F(Unpack, TopFolderNameDoesNotMatterAndDotPrefixesWork) {
  ASSERT_TRUE(unpack(
      {entry_file("anything/a", "1"), entry_file("./other/b", "2"), entry_file("x/./c", "3")}));
  // "./other/b": "." is the first component, "other" stays.
  std::map<std::string, std::string> expected = {
      {"a", "1"}, {"other", "dir"}, {"other/b", "2"}, {"c", "3"}};
  EXPECT_EQ(tree(dest()), expected);
}

TEST_F(Unpack, OnlyTheNinePermissionBitsAreApplied) {
  // 06755 must lose its set-user-ID and set-group-ID bits and become 0755; 01777 must lose the
  // sticky bit and become 0777. The second also shows that the umask has no say: under 022, a
  // plain mkdir would give 0755.
  ASSERT_TRUE(unpack({entry_file("top/suid", "x", 06755), entry_folder("top/sticky/", 01777)}));
  struct stat st {};
  ASSERT_EQ(::stat((dest() / "suid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((dest() / "sticky").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
}

// Each folder entry comes before its content. An ordinary user can't create "inside" or "sub" in a
// folder that already has mode 0555, so the final modes have to wait until the content is there.
// For root the writes would succeed in either order.
TEST_F(Unpack, ReadOnlyFoldersStillReceiveTheirEntries) {
  ASSERT_TRUE(unpack({entry_folder("top/ro/", 0555), entry_file("top/ro/inside", "x"),
                      entry_folder("top/ro/sub/", 0500), entry_file("top/ro/sub/deeper", "y")}));
  EXPECT_EQ(read_text(dest() / "ro/sub/deeper"), "y");
  struct stat st {};
  ASSERT_EQ(::stat((dest() / "ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
}

// read_symlink reads the link itself instead of following it. Its new target "b" is only written
// afterwards, so a link may be created before its target exists.
TEST_F(Unpack, LaterEntriesReplaceEarlierOnes) {
  ASSERT_TRUE(
      unpack({entry_file("top/a", "old"), entry_file("top/a", "new"), entry_symlink("top/l", "a"),
              entry_symlink("top/l", "b"), entry_file("top/b", "bee")}));
  EXPECT_EQ(read_text(dest() / "a"), "new");
  EXPECT_EQ(fs::read_symlink(dest() / "l"), "b");
}

// Such entry names don't fail the call: "top/kept" comes after three of them and is still written.
TEST_F(Unpack, DotDotAndAbsoluteEntriesAreSkipped) {
  // Appended to dest() whole, "top" and the first ".." cancel out and the other two climb past
  // "new" and "stage", so the file would land in outside().
  std::string escape = "top/../../../outside/dotdot";
  std::string absolute = (outside() / "absolute").string();
  auto ok = unpack({entry_file(escape, "bad"), entry_file("top/a/../../b", "bad"),
                    entry_file(absolute, "bad"), entry_file("top/kept", "good"),
                    entry_file("..", "bad")});
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(tree(dest()), (std::map<std::string, std::string>{{"kept", "good"}}));
  EXPECT_TRUE(fs::is_empty(outside()));
  // Without its top folder, "top/a/../../b" is "a/../../b", which would land next to dest() as
  // stage/b. Listing only dest() would miss that.
  EXPECT_EQ(tree(dir_.path() / "stage"),
            (std::map<std::string, std::string>{{"new", "dir"}, {"new/kept", "good"}}));
}

// One package that must fail as a whole, with a label for the test output.
struct Refused {
  const char* what;
  std::vector<Entry> entries;
  const char* reason;  // part of the message
};

// Unlike ".." and absolute entry names, which are skipped, each of these packages must end the
// call with an error.
TEST_F(Unpack, RefusesEverythingThatCouldWriteOutside) {
  std::string outside_abs = outside().string();
  Entry fifo = entry_file("top/pipe", "");
  fifo.kind = Entry::Kind::Fifo;
  Entry device = entry_file("top/null", "");
  device.kind = Entry::Kind::CharDevice;
  // In "up after down", counting components gives two down and two up, which seems to stay inside.
  // But "s" points to ".", so "s/s" is still dest() and the two ".." lead to the temporary folder.
  // "link deeper up" leaves by one level: from "a", "../../x" is stage/x. Writing through a link
  // is refused even when the link stays inside, as with "alias" to "real".
  const Refused cases[] = {
      {"link up and out", {entry_symlink("top/out", "../../outside")}, "points outside"},
      {"link deeper up",
       {entry_folder("top/a/"), entry_symlink("top/a/out", "../../x")},
       "points outside"},
      {"absolute link", {entry_symlink("top/out", outside_abs)}, "points outside"},
      {"up after down",
       {entry_symlink("top/s", "."), entry_symlink("top/a", "s/s/../..")},
       "points outside"},
      {"empty link", {entry_symlink("top/e", "")}, "the link has no target"},
      {"file through an outside link",
       {entry_symlink("top/a/b/out", "../../../../outside"), entry_file("top/a/b/out/x", "bad")},
       "points outside"},
      {"file through an inside link",
       {entry_folder("top/real/"), entry_symlink("top/alias", "real"),
        entry_file("top/alias/x", "bad")},
       "not a folder of the package"},
      {"hard link to an absolute path",
       {entry_hardlink("top/h", outside_abs + "/target")},
       "outside"},
      {"hard link up", {entry_hardlink("top/h", "top/../../outside/target")}, "outside"},
      {"hard link to a missing entry",
       {entry_hardlink("top/h", "top/missing")},
       "cannot create the hard link"},
      {"hard link through a link",
       {entry_symlink("top/l", "."), entry_file("top/f", "x"), entry_hardlink("top/h", "top/l/f")},
       "not a folder of the package"},
      {"FIFO", {fifo}, "only files, folders and links"},
      {"device", {device}, "only files, folders and links"},
      {"file over a folder",
       {entry_folder("top/d/"), entry_file("top/d/x", "x"), entry_file("top/d", "bad")},
       "cannot replace"},
  };
  fs::create_directories(outside());
  // The hard link cases need a real file here, so that a link to it could actually be created if
  // the check let it through.
  write_text(outside() / "target", "outside file");
  for (const auto& c : cases) {
    // A fresh destination keeps names that several cases share, such as "top/h" and "top/out",
    // from meeting leftovers of an earlier case.
    fs::remove_all(dir_ / "stage");
    fs::create_directories(dest());
    auto ok = unpack(c.entries);
    ASSERT_FALSE(ok) << c.what;
    EXPECT_NE(ok.error().message.find(c.reason), std::string::npos)
        << c.what << ": " << ok.error().message;
    EXPECT_TRUE(ok.error().message.starts_with("failed to unpack `")) << ok.error().message;
    EXPECT_EQ(tree(outside()), (std::map<std::string, std::string>{{"target", "outside file"}}))
        << c.what;
    // A hard link made inside dest() would change neither the listing nor the content of
    // outside(). Only the target's link count would rise to 2.
    struct stat st {};
    ASSERT_EQ(::stat((outside() / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << c.what;
  }
}

// The entry appears under its archive name, with the top folder, while the destination is the path
// on disk without it. The link's own target closes the message.
TEST_F(Unpack, MessageNamesTheEntryAndItsDestination) {
  auto ok = unpack({entry_symlink("top/bin/out", "/etc")});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "failed to unpack `top/bin/out` into `" +
                                    (dest() / "bin/out").string() +
                                    "`: the link points outside the package folder (to `/etc`)");
}

TEST_F(Unpack, DamagedArchivesFail) {
  auto package = make_package({entry_file("top/a", std::string(100000, 'a'))});
  auto truncated = package;
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> garbage = bytes_of("this is not a gzip stream at all");
  // The first input starts as a valid package and breaks off halfway; the second is wrong from its
  // first byte. Both must give an error with a text.
  for (const auto* bytes : {&truncated, &garbage}) {
    auto ok = unpack_package(*bytes, dest());
    ASSERT_FALSE(ok);
    EXPECT_FALSE(ok.error().message.empty());
  }
  auto empty = unpack_package({}, dest());
  EXPECT_FALSE(empty);
  // A gzip stream whose opening the archive reader refuses without a message.
  auto odd = bytes_of(unbase64(
      "H4sIAAAAAAAAA+3VTQqDMBAF4Kx7itygM/"
      "mp50npQkGaoun9GwMWcaG4GKX1fZsIBjL4MmOKr6sSRlkfiwgAAAAAAAAD7e"
      "V9WbP5Wp7ZWzbGETmriMl6UtpLFzZ49yl0WqsuxrS0b+39j0o5/3vzFNVNCoMwEAXgrHuK3KAz+S8D2/Nnqec="));
  auto refused = unpack_package(odd, dest());
  ASSERT_FALSE(refused);
  // The reader supplies no text here, so the fixed lead is what keeps the message from being
  // empty.
  EXPECT_TRUE(refused.error().message.starts_with("failed to read the package archive: "));
}

}  // namespace
}  // namespace velto_desk
