// Helpers of the updater component tests: temporary folders, commands,
// minisign keys, test certificates, the local HTTPS update server and
// package archives built entry by entry.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace update_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a program (found on PATH) and waits; its exit status, -1 when it
// could not run. Output goes to *output when given.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
// Every path below root (links not followed) with a short description:
// "dir", "-> target" for a link, or the file's contents.
std::map<std::string, std::string> tree(const fs::path& root);
std::vector<std::uint8_t> bytes_of(const std::string& text);
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

// A minisign key pair made with the minisign command (no password).
struct SigningKey {
  fs::path secret_file;
  fs::path public_file;
  std::string public_key;  // base64 of the public-key file, as configured

  static SigningKey generate(const fs::path& dir);
  // base64 of the signature file; prehashed gives "ED", else "Ed".
  std::string sign(const fs::path& file, bool prehashed, const std::string& trusted_comment) const;
  std::string sign(const std::vector<std::uint8_t>& package, bool prehashed,
                   const std::string& trusted_comment) const;
};

// A test CA and a server certificate for "localhost" signed by it.
struct Certificates {
  fs::path ca;
  fs::path cert;
  fs::path key;
  static Certificates make(const fs::path& dir);
};

class UpdateServer {
 public:
  UpdateServer(const fs::path& root, const Certificates& certificates);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void set_routes(const nlohmann::json& routes) const;
  void put_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<nlohmann::json> requests() const;

 private:
  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A local HTTP CONNECT proxy that logs each tunnel's target.
class ConnectProxy {
 public:
  explicit ConnectProxy(const fs::path& dir);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const;

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Entry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
  std::string path;
  Kind kind = Kind::File;
  std::string data;
  int mode = 0644;
  std::time_t mtime = 1'600'000'000;
  std::string link;  // target of a symbolic or hard link
};

Entry entry_file(std::string path, std::string data, int mode = 0644);
Entry entry_folder(std::string path, int mode = 0755);
Entry entry_symlink(std::string path, std::string target);
Entry entry_hardlink(std::string path, std::string target);

// What makes `top` a whole application folder in a package: the marker
// naming version, the program (holding program_data) and the exchange helper.
std::vector<Entry> app_entries(const std::string& top, const std::string& version,
                               const std::string& program_data = "new binary");

// Makes folder an installed application folder of version: the marker, the
// program (holding program_data) and the helper.
void make_app_folder(const fs::path& folder, const std::string& version,
                     const std::string& program_data = "old binary");

// The names of the entries of dir.
std::set<std::string> names_in(const fs::path& dir);

// A gzip-compressed tar archive (pax format) holding the entries in order.
std::vector<std::uint8_t> make_package(const std::vector<Entry>& entries);

// A test against the local update server: its own folder, test
// certificates, a signing key, the server (files below dir/server) and an
// installed application folder of version 0.2.0 at dir/app.
class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    certificates_ = Certificates::make(dir_.path());
    key_ = SigningKey::generate(dir_.path());
    fs::create_directories(dir_ / "server");
    server_ = std::make_unique<UpdateServer>(dir_ / "server", certificates_);
    make_app_folder(dir_ / "app", "0.2.0");
  }

  TempDir dir_;
  Certificates certificates_;
  SigningKey key_;
  std::unique_ptr<UpdateServer> server_;
};

}  // namespace update_test
