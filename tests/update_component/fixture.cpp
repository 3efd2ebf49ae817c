/*
 * Builds the surroundings the updater tests run against: throwaway folders, signing keys,
 * certificates, two Python helper processes and package archives assembled in memory. Key and
 * certificate work goes through run(), which spawns a command and gathers its output, so a failure
 * can be thrown with the tool's own message. UpdateServer and its process talk through files below
 * one root folder: routes and packages go in, the port and the request log come out. Certificates
 * have to be made before the server starts, because its command line names them.
 */
#include "fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base64.h"

// Both spawn calls pass this on, so the children run with the test's own environment.
extern char** environ;

namespace update_test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and pattern holds the
  // real name afterwards.
  std::string pattern = (fs::temp_directory_path() / "velto-update-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests may leave read-only folders behind.
  std::error_code ignored;
  // Deleting an entry needs write permission on the folder around it, so the owner's rights are
  // added back first. Each folder is opened up before increment() descends into it. Links are
  // skipped because fs::permissions follows them and would change a target that may lie outside.
  // The error_code overloads keep the destructor from throwing.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The iterator visits what is below path_ but not path_ itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

int run(const std::vector<std::string>& argv, std::string* output) {
  // The spawn call wants non-const char pointers, so they point into this copy, which has to stay
  // alive and unchanged until the spawn. The null pointer ends the list.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that tries to read an answer gets end of file instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output != nullptr) {
    if (::pipe(pipe_fds) != 0) return -1;
    // Standard output and standard error share one pipe, so error messages land in *output too.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // read() reports end of file only when no write end is open any more; with this copy left open,
  // the loop below would never finish.
  if (output != nullptr) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (output != nullptr) ::close(pipe_fds[0]);
    return -1;
  }
  if (output != nullptr) {
    char buffer[4096];
    ssize_t n = 0;
    // The pipe is drained before the wait: a child with more output than the pipe holds would
    // block in write and never exit. Text is appended, so what *output already held stays.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      output->append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal also gives -1, the same as one that never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty; no error is raised.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Like read_bytes, gives an empty result for a missing file. targets() and requests() therefore
// return an empty list while no log has been written.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).string();
    // The link test comes first because is_directory() follows links: a link to a folder would
    // otherwise be listed as "dir".
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[name] = "dir";
    } else {
      out[name] = read_text(it->path());
    }
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string base64(const std::string& bytes) {
  return velto_desk::encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
}

std::string unbase64(const std::string& text) {
  auto bytes = velto_desk::decode_base64(text);
  if (!bytes) throw std::runtime_error("bad base64 in test data");
  return {bytes->begin(), bytes->end()};
}

SigningKey SigningKey::generate(const fs::path& dir) {
  SigningKey key;
  key.secret_file = dir / "update.key";
  key.public_file = dir / "update.pub";
  std::string output;
  // -W leaves the secret key without a password, so neither this command nor the later signing has
  // to prompt; -f replaces an earlier pair in dir.
  if (run({"minisign", "-G", "-f", "-W", "-p", key.public_file.string(), "-s",
           key.secret_file.string()},
          &output) != 0) {
    throw std::runtime_error("minisign -G failed: " + output);
  }
  key.public_key = base64(read_text(key.public_file));
  return key;
}

std::string SigningKey::sign(const fs::path& file, bool prehashed,
                             const std::string& trusted_comment) const {
  // The suffix is added to the full name: "a.tar.gz" gives "a.tar.gz.minisig".
  fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_file.string(),
                                   "-m",       file.string(),  "-x", signature.string(),
                                   "-t",       trusted_comment};
  // minisign signs the BLAKE2b hash by default; -l makes the plain form.
  if (!prehashed) argv.push_back("-l");
  std::string output;
  if (run(argv, &output) != 0) throw std::runtime_error("minisign -S failed: " + output);
  return base64(read_text(signature));
}

std::string SigningKey::sign(const std::vector<std::uint8_t>& package, bool prehashed,
                             const std::string& trusted_comment) const {
  // The file name is fixed, so each call overwrites the last package and its signature. Calls with
  // one key must not overlap; the returned string no longer depends on the files.
  fs::path file = secret_file.parent_path() / "package-to-sign";
  write_bytes(file, package);
  return sign(file, prehashed, trusted_comment);
}

Certificates Certificates::make(const fs::path& dir) {
  Certificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  fs::path ca_key = dir / "ca.key";
  fs::path csr = dir / "server.csr";
  fs::path ext = dir / "server.ext";
  // TLS clients match the host against subjectAltName, so this entry is what makes the addresses
  // from url() verify.
  write_text(ext,
             "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n"
             "basicConstraints=critical,CA:FALSE\n");
  // Shared by all three commands and only appended to, so a failure message also carries the
  // output of the steps before it.
  std::string output;
  auto must = [&](std::vector<std::string> argv) {
    if (run(argv, &output) != 0) throw std::runtime_error("openssl failed: " + output);
  };
  // -x509 turns the request into a self-signed certificate, and CA:TRUE with keyCertSign lets it
  // sign the server's. -nodes keeps the key unencrypted, which avoids a passphrase prompt.
  must({"openssl",
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-keyout",
        ca_key.string(),
        "-out",
        c.ca.string(),
        "-days",
        "2",
        "-subj",
        "/CN=Velto Update Test CA",
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign"});
  must({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", c.key.string(), "-out", csr.string(), "-subj", "/CN=localhost"});
  // Extensions for the server certificate are taken from ext, since the request carries none of
  // them.
  must({"openssl", "x509", "-req", "-in", csr.string(), "-CA", c.ca.string(), "-CAkey",
        ca_key.string(), "-CAcreateserial", "-out", c.cert.string(), "-days", "2", "-extfile",
        ext.string()});
  return c;
}

namespace {

// Starts a helper script that writes its port to port_file when ready.
pid_t start_script(std::vector<std::string> words, const fs::path& port_file, int& port) {
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // There is no PATH search here, so words[0] has to be a full path. Without file actions the
  // script shares the test's output streams.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + words[1]);
  }
  // Polls up to 200 times at 25 ms, so about five seconds, and goes on as soon as the file
  // appears. port_file must not exist beforehand, or an old port would be taken for the new one.
  for (int i = 0; i < 200 && !fs::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!fs::exists(port_file)) throw std::runtime_error(words[1] + " did not start");
  // stoi ignores a trailing newline but throws on empty text, so the number has to be there once
  // the file is visible.
  port = std::stoi(read_text(port_file));
  return pid;
}

void stop(pid_t pid) {
  // kill() treats zero and negative ids as process groups, and -1 as every process it may signal;
  // pid_ starts out as -1.
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    // Waiting reaps the child and makes sure it is gone before the test's folder is deleted.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace

ConnectProxy::ConnectProxy(const fs::path& dir) : log_(dir / "proxy.log") {
  pid_ = start_script(
      {"/usr/bin/python3", CONNECT_PROXY_SCRIPT, log_.string(), (dir / "proxy.port").string()},
      dir / "proxy.port", port_);
}

ConnectProxy::~ConnectProxy() { stop(pid_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::vector<std::string> out;
  std::istringstream in(read_text(log_));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

UpdateServer::UpdateServer(const fs::path& root, const Certificates& certificates) : root_(root) {
  // put_file() relies on this folder, because opening an output file does not create its parents.
  fs::create_directories(root_ / "files");
  pid_ = start_script(
      {"/usr/bin/python3", UPDATE_SERVER_SCRIPT, root_.string(), certificates.cert.string(),
       certificates.key.string(), (root_ / "port").string()},
      root_ / "port", port_);
}

UpdateServer::~UpdateServer() { stop(pid_); }

std::string UpdateServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void UpdateServer::set_routes(const nlohmann::json& routes) const {
  // The rename swaps the file in one step, so a reader finds either the old routes or the new
  // ones, never half-written JSON. This allows a change while the server runs.
  write_text(root_ / "routes.json.tmp", routes.dump());
  fs::rename(root_ / "routes.json.tmp", root_ / "routes.json");
}

void UpdateServer::put_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  write_bytes(root_ / "files" / name, bytes);
}

std::vector<nlohmann::json> UpdateServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_text(root_ / "requests.jsonl"));
  // Each line is one JSON document; a malformed one makes parse() throw.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

Entry entry_file(std::string path, std::string data, int mode) {
  Entry e;
  e.path = std::move(path);
  e.data = std::move(data);
  e.mode = mode;
  return e;
}

Entry entry_folder(std::string path, int mode) {
  Entry e;
  e.path = std::move(path);
  e.kind = Entry::Kind::Folder;
  e.mode = mode;
  return e;
}

Entry entry_symlink(std::string path, std::string target) {
  Entry e;
  e.path = std::move(path);
  e.kind = Entry::Kind::Symlink;
  e.mode = 0777;
  e.link = std::move(target);
  return e;
}

Entry entry_hardlink(std::string path, std::string target) {
  Entry e;
  e.path = std::move(path);
  e.kind = Entry::Kind::Hardlink;
  e.link = std::move(target);
  return e;
}

namespace {

// libarchive's write callback: its buffer is only lent for the call, so the bytes are copied.
// Returning the full size tells it that nothing is left to write again.
la_ssize_t append_to_vector(archive*, void* data, const void* buffer, size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(data);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

// Paths and link targets go in exactly as given, so tests can build hostile packages, such as a
// link to "../../../etc".
std::vector<std::uint8_t> make_package(const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Without this the last block would be padded with zeros to the full block size, leaving extra
  // bytes after the gzip stream.
  archive_write_set_bytes_in_last_block(writer, 1);
  std::vector<std::uint8_t> out;
  if (archive_write_open(writer, &out, nullptr, append_to_vector, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open failed");
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    archive_entry_set_mtime(entry, e.mtime, 0);
    switch (e.kind) {
      case Entry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Tar stores the size in the header, ahead of the data, so it has to be set before the
        // header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case Entry::Kind::Hardlink:
        // A hard link is a regular file entry with a link name; it gets no size and no data of its
        // own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case Entry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case Entry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
    }
    // Warnings count as failures too, so an entry libarchive could not store exactly as asked does
    // not slip through.
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") +
                               archive_error_string(writer));
    }
    if (e.kind == Entry::Kind::File && !e.data.empty()) {
      archive_write_data(writer, e.data.data(), e.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and the gzip trailer through the callback, so out is
  // complete only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::vector<Entry> app_entries(const std::string& top, const std::string& version,
                               const std::string& program_data) {
  // The marker holds the version and a newline, "0.3.0\n" for instance, and keeps the default mode
  // 0644; the two programs are executable.
  return {entry_folder(top + "/"), entry_file(top + "/.velto-desk-application", version + "\n"),
          entry_file(top + "/velto-desk", program_data, 0755),
          entry_file(top + "/velto-desk-update-exchange", "helper", 0755)};
}

void make_app_folder(const fs::path& folder, const std::string& version,
                     const std::string& program_data) {
  // An existing folder is kept with its other files; only these three are overwritten.
  fs::create_directories(folder);
  write_text(folder / ".velto-desk-application", version + "\n");
  write_text(folder / "velto-desk", program_data);
  write_text(folder / "velto-desk-update-exchange", "helper");
  // New files are created without execute permission, so the mode is set explicitly, which also
  // makes it independent of the umask.
  for (const char* name : {"velto-desk", "velto-desk-update-exchange"}) {
    fs::permissions(folder / name, fs::perms(0755));
  }
}

// Lists direct children only, hidden ones included; the set makes comparisons independent of
// directory order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

}  // namespace update_test
