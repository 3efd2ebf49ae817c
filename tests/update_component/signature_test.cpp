/*
 * Signs a small package with a newly made minisign key and checks what verify_update_signature()
 * accepts and which message it gives otherwise. The helpers line(), with_line() and flip_byte()
 * take a signature file apart, change one piece and encode it again, so a case differs from a
 * valid signature in a single place. Further tests cover the version written in the trusted
 * comment and the strict base64 decoder beneath it all.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base64.h"
#include "fixture.h"
#include "minisign.h"
#include "updater.h"

namespace velto_desk {
namespace {

using namespace update_test;

// Line i (0-based) of a decoded signature file, replaced.
std::string with_line(const std::string& signature_b64, std::size_t index,
                      const std::string& line) {
  // A minisign signature file has four lines: 0 the untrusted comment, 1 the signature, 2 the
  // trusted comment and 3 the global signature, which also covers the trusted comment.
  std::istringstream in(unbase64(signature_b64));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws for a line that does not exist, so a wrong index stops the test instead of leaving
  // the signature unchanged.
  lines.at(index) = line;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return base64(text);
}

std::string line(const std::string& signature_b64, std::size_t index) {
  std::istringstream in(unbase64(signature_b64));
  std::string l;
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, l);
  return l;
}

// The base64 of a line with one decoded byte changed.
std::string flip_byte(const std::string& line_b64, std::size_t offset) {
  auto bytes = decode_base64(line_b64);
  (*bytes).at(offset) ^= 0x01;
  // Encoding again keeps the line valid base64 of the same length, so the failure comes from the
  // signature check and not from the decoder.
  return encode_base64(bytes->data(), bytes->size());
}

class Signature : public testing::Test {
 protected:
  // SetUp runs before each test, so no test shares a key with another.
  void SetUp() override {
    key_ = SigningKey::generate(dir_.path());
    package_ = make_package(
        {entry_folder("Velto Desk/"), entry_file("Velto Desk/velto-desk", "new binary")});
  }

  TempDir dir_;
  SigningKey key_;
  std::vector<std::uint8_t> package_;
};

TEST_F(Signature, PlainAndPrehashedSignaturesVerify) {
  for (bool prehashed : {false, true}) {
    // The first comment names no version and passes because none is required here. The third shows
    // that the field may stand between other tab-separated ones and may carry a "v".
    for (const char* comment :
         {"timestamp:1\tfile:p.tar.gz", "version:0.3.0", "a\tversion:v0.3.0\tb"}) {
      std::string signature = key_.sign(package_, prehashed, comment);
      auto ok = verify_update_signature(package_, signature, key_.public_key, {"0.3.0", false});
      EXPECT_TRUE(ok) << prehashed << " " << comment << ": " << (ok ? "" : ok.error().message);
    }
  }
  // The algorithm tags are what the files say.
  EXPECT_EQ(unbase64(line(key_.sign(package_, false, "c"), 1)).substr(0, 2), "Ed");
  EXPECT_EQ(unbase64(line(key_.sign(package_, true, "c"), 1)).substr(0, 2), "ED");
}

TEST_F(Signature, TamperingFailsVerification) {
  for (bool prehashed : {false, true}) {
    std::string signature = key_.sign(package_, prehashed, "version:0.3.0");
    std::vector<std::uint8_t> changed_package = package_;
    // Flips one bit in the middle of the package, leaving its size as it was.
    changed_package[changed_package.size() / 2] ^= 0x40;
    // Byte 40 of the signature line lies past the two-byte algorithm tag and the eight-byte key
    // id, so it falls in the signature proper; a change in the key id would give a different
    // message. The altered comment names 0.3.1 while 0.3.0 is announced, yet the expected error is
    // the signature one: the comment has to be verified before its version is used.
    struct Case {
      const char* what;
      std::vector<std::uint8_t> package;
      std::string signature;
    } cases[] = {
        {"flipped package byte", changed_package, signature},
        {"flipped signature byte", package_,
         with_line(signature, 1, flip_byte(line(signature, 1), 40))},
        {"flipped global signature byte", package_,
         with_line(signature, 3, flip_byte(line(signature, 3), 5))},
        {"altered trusted comment", package_,
         with_line(signature, 2, "trusted comment: version:0.3.1")},
        {"appended to trusted comment", package_,
         with_line(signature, 2, "trusted comment: version:0.3.0 ")},
    };
    // The same message for all cases, whichever of the two signatures no longer matches.
    for (const auto& c : cases) {
      auto ok = verify_update_signature(c.package, c.signature, key_.public_key, {"0.3.0", false});
      ASSERT_FALSE(ok) << c.what;
      EXPECT_EQ(ok.error().message, "The signature verification failed") << c.what;
    }
  }
}

TEST_F(Signature, AnotherKeyIsNamedAsSuch) {
  TempDir other_dir;
  SigningKey other = SigningKey::generate(other_dir.path());
  for (bool prehashed : {false, true}) {
    // The signature is valid in itself, but its key id is not that of the configured key, which
    // allows a more helpful message than a plain failure.
    auto ok =
        verify_update_signature(package_, other.sign(package_, prehashed, "c"), key_.public_key);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message,
              "The signature was created with a different key than the one provided");
  }
}

TEST_F(Signature, SignedVersionMustMatchTheAnnouncedOne) {
  // The signature is genuine, so only the comparison of versions can refuse this package.
  std::string signature = key_.sign(package_, true, "timestamp:1\tversion:0.3.1");
  auto ok = verify_update_signature(package_, signature, key_.public_key, {"0.3.0", false});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message,
            "The update was signed for version 0.3.1 but the update endpoint announced version "
            "0.3.0. The endpoint response may have been tampered with to force installing a "
            "different release.");

  // Both sides may have leading "v"s. An empty "version:" still counts as a version and does not
  // match, while "versions:" is a different field and is ignored. With two version fields, a first
  // one that matches is not enough.
  struct Case {
    const char* comment;
    const char* announced;
    bool passes;
  } cases[] = {
      {"version:0.3.0", "0.3.0", true},
      {"version:vv0.3.0", "0.3.0", true},
      {"version:0.3.0", "v0.3.0", true},
      {"version:0.3.0+1", "0.3.0", false},   // build metadata is part of the version
      {"version:nightly", "nightly", true},  // not versions: the texts decide
      {"version:nightly", "0.3.0", false},
      {"version:", "0.3.0", false},
      {"no version field", "0.3.0", true},
      {"versions:0.9.9", "0.3.0", true},
      {"timestamp:1\tversion:0.3.0\tversion:0.4.0", "0.3.0", false},
  };
  for (const auto& c : cases) {
    auto result = verify_update_signature(package_, key_.sign(package_, false, c.comment),
                                          key_.public_key, {c.announced, false});
    EXPECT_EQ(result.has_value(), c.passes) << c.comment << " / " << c.announced;
  }
}

// The flag is the second value beside the announced version. The same kind of comment without a
// version passes elsewhere when the flag is false.
TEST_F(Signature, RequiredSignedVersionMustBePresent) {
  auto ok = verify_update_signature(package_, key_.sign(package_, true, "timestamp:1"),
                                    key_.public_key, {"0.3.0", true});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message,
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
  EXPECT_TRUE(verify_update_signature(package_, key_.sign(package_, true, "version:0.3.0"),
                                      key_.public_key, {"0.3.0", true}));
}

// This overload takes the version, signature, public key and flag from the Update, so a value that
// is not passed on would show here.
TEST_F(Signature, UpdateFormUsesTheDescriptionsValues) {
  Update update;
  update.version = "0.3.0";
  update.signature = key_.sign(package_, true, "version:0.3.1");
  update.config.pubkey = key_.public_key;
  auto ok = verify_update_signature(update, package_);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().message.starts_with("The update was signed for version 0.3.1"));
  update.signature = key_.sign(package_, true, "timestamp:1");
  // With the flag off, a comment without a version would be accepted; the refusal below shows that
  // the setting is used.
  update.config.require_signed_version = true;
  EXPECT_FALSE(verify_update_signature(update, package_));
}

TEST_F(Signature, MalformedDataGivesTheReadersMessages) {
  std::string signature = key_.sign(package_, true, "c");
  std::string unsupported = [&] {
    auto bytes = *decode_base64(line(signature, 1));
    // Turns the tag "ED" into "EX". The key id and the rest stay valid, so only the algorithm can
    // be at fault.
    bytes[1] = 'X';
    return with_line(signature, 1, encode_base64(bytes.data(), bytes.size()));
  }();
  std::string unsupported_key = [&] {
    std::istringstream in(unbase64(key_.public_key));
    std::string comment, key_line;
    std::getline(in, comment);
    std::getline(in, key_line);
    auto bytes = *decode_base64(key_line);
    // Turns the key's tag "Ed" into "ED". That tag is valid for a prehashed signature but not for
    // a key.
    bytes[1] = 'D';
    return base64(comment + "\n" + encode_base64(bytes.data(), bytes.size()) + "\n");
  }();
  // The cases follow the stages of reading: base64, then text, then the minisign lines, then the
  // algorithm. In "not base64!" the space, symbol 32, is at offset 3. "RUQ=" is good base64 but
  // decodes to the two bytes "ED" alone, so it fails as minisign data for its length.
  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    std::string error;  // "*" at the end: beginning only
  } cases[] = {
      {"signature not base64", "not base64!", key_.public_key,
       "Invalid base64 symbol 32, offset 3."},
      {"key not base64", signature, "@@@@", "Invalid base64 symbol 64, offset 0."},
      {"signature with bad padding", signature + "=", key_.public_key, "Invalid base64*"},
      {"signature not text", base64("\xff\xfe\n"), key_.public_key,
       "the signature could not be decoded as text*"},
      {"three lines", base64("untrusted comment: x\nRUQ=\ntrusted comment: c\n"), key_.public_key,
       "Invalid encoding in minisign data"},
      {"short signature line", with_line(signature, 1, "RUQ="), key_.public_key,
       "Invalid encoding in minisign data"},
      {"signature line not base64", with_line(signature, 1, "!!!!"), key_.public_key,
       "Invalid encoding in minisign data"},
      {"no trusted comment prefix", with_line(signature, 2, "comment: c"), key_.public_key,
       "Invalid encoding in minisign data"},
      {"short global signature", with_line(signature, 3, "AAAA"), key_.public_key,
       "Invalid encoding in minisign data"},
      {"unsupported algorithm", unsupported, key_.public_key,
       "This signature algorithm is not supported by this implementation"},
      {"key with another algorithm", signature, unsupported_key,
       "This signature algorithm is not supported by this implementation"},
      {"key of one line", signature, base64("untrusted comment: only\n"),
       "Invalid encoding in minisign data"},
      {"empty key", signature, "", "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    // No version is given, since these inputs have to fail before a version matters.
    auto ok = verify_update_signature(package_, c.signature, c.key);
    ASSERT_FALSE(ok) << c.what;
    std::string expected = c.error;
    if (expected.ends_with('*')) {
      // Drops the marker, so the rest is compared as a beginning.
      expected.pop_back();
      EXPECT_TRUE(ok.error().message.starts_with(expected)) << c.what << ": " << ok.error().message;
    } else {
      EXPECT_EQ(ok.error().message, expected) << c.what;
    }
  }
}

TEST(Base64, DecodesStrictStandardBase64) {
  // Padding is required, so "Zg" is refused. So is "Zh==": "h" is 33, binary 100001, and its low
  // four bits belong to no byte and must be zero. Line breaks, spaces and the URL-safe "-" and "_"
  // are refused too.
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {"", ""},           {"Zg==", "f"},        {"Zm8=", "fo"},
      {"Zm9v", "foo"},    {"Zm9vYg==", "foob"}, {"Zg=", nullptr},
      {"Zg", nullptr},    {"Zh==", nullptr},    {"Zm9=", nullptr},
      {"Zm 9v", nullptr}, {"Zm9v\n", nullptr},  {"Z===", nullptr},
      {"=Zm9", nullptr},  {"Zm-_", nullptr},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64(c.text);
    if (c.bytes == nullptr) {
      EXPECT_FALSE(decoded) << c.text;
    } else {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
      // Since unused bits must be zero, a byte sequence has exactly one accepted text, and
      // encoding has to give it back.
      EXPECT_EQ(encode_base64(decoded->data(), decoded->size()), c.text);
    }
  }
}

}  // namespace
}  // namespace velto_desk
