// The updater component: manifest check, package download, signature check
// and install. Every operation blocks the calling thread (network and disk
// work), so it is called from the updater or install thread, never from the
// UI thread. Failures come back as their display texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_folder.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/error.h"
#include "shell/plugins/updater.h"
#include "signature_check.h"
#include "update_description.h"

namespace velto_desk {

// How the component talks to the update server.
struct HttpOptions {
  // PEM text of certificates trusted besides the system store (test builds
  // compile theirs in); empty for none.
  std::string extra_trusted_pem;
  // Bounds a connection attempt and every wait for the next bytes, so a
  // stalled server cannot hold the updater thread for ever.
  std::chrono::seconds io_timeout{30};
  // Bound the whole of one request, redirects and body included, so a server
  // that trickles bytes cannot hold it for ever either.
  std::chrono::milliseconds manifest_time_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds package_time_limit{std::chrono::minutes(30)};
};

inline constexpr const char* EXTRACT_PATH_UNKNOWN =
    "Failed to determine updater package extract path.";

inline constexpr std::size_t MAX_MANIFEST_BYTES = std::size_t{1} << 20;   // 1 MiB
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{512} << 20;  // 512 MiB

// Runs the privileged folder exchange: the helper executable with its plain
// arguments, with administrator rights. Success only when the helper ran and
// reported success.
using PrivilegedRunner = std::function<shell::Status(const std::filesystem::path& helper,
                                                     const std::vector<std::string>& arguments)>;

// The default runner: the system's authorization prompt (pkexec).
shell::Status run_with_pkexec(const std::filesystem::path& helper,
                              const std::vector<std::string>& arguments);

struct InstallOptions {
  // The running executable; empty means shell::current_executable().
  std::filesystem::path executable;
  // Where working folders go first; empty means the system's temporary folder.
  std::filesystem::path temp_dir;
  // The privileged exchange helper; empty means the one beside the executable.
  std::filesystem::path exchange_helper;
  // Empty means run_with_pkexec.
  PrivilegedRunner run_privileged;
};

struct UpdaterOptions {
  shell::SemVer current_version;
  HttpOptions http;
  // The running executable; empty means shell::current_executable().
  std::filesystem::path executable;
  std::size_t max_manifest_bytes = MAX_MANIFEST_BYTES;
  std::size_t max_package_bytes = MAX_PACKAGE_BYTES;
};

// A prepared updater: the endpoints to ask, the settings, and what this
// build substitutes into the endpoints.
struct Updater {
  UpdaterConfig config;
  std::vector<std::string> endpoints;  // serialised URLs, in order
  shell::SemVer current_version;
  std::string target;       // "linux"
  std::string arch;         // "x86_64", "aarch64", "arm" or "x86"
  std::string bundle_type;  // "app"
  std::filesystem::path executable;
  HttpOptions http;
  std::size_t max_manifest_bytes = MAX_MANIFEST_BYTES;
  std::size_t max_package_bytes = MAX_PACKAGE_BYTES;
};

// The updater settings as the install and the signature check need them.
UpdaterConfig updater_config(const shell::UpdaterSettings& settings);

// endpoints, when given, replace the settings' URL list. Errors:
// "Updater does not have any endpoints set.", the URL parser's message, "The
// configured updater endpoint must use a secure protocol like `https`.",
// "Unsupported OS, ...", "Unsupported application architecture, ...",
// "Failed to determine updater package extract path." (the executable's
// folder holds no application marker) or an I/O error.
shell::Result<Updater> build_updater(const UpdaterConfig& config,
                                     std::optional<std::vector<std::string>> endpoints,
                                     UpdaterOptions options);
// The program's form: the settings the updater plugin holds (the thread ends
// with the platform's report when the plugin is not registered), the
// package's version as the current version, and the build's extra trusted
// certificate.
shell::Result<Updater> build_updater(const shell::AppHandle& app,
                                     std::optional<std::vector<std::string>> endpoints);

// Asks the endpoints in order. None when the server announces no newer
// version (or answers 204).
shell::Result<std::optional<Update>> check_for_update(const Updater& updater);

// One GET of the package (Accept "application/octet-stream"), then
// verify_update_signature(update, bytes), then check_package_shape for the
// announced version. The bytes come back verified and whole.
// A status outside 2xx gives "`Download request failed with status: 404 Not
// Found`" and the like.
shell::Result<std::vector<std::uint8_t>> download_update_package(const Updater& updater,
                                                                 const Update& update);

// The same with the update's signature, its settings' public key, its
// version and its settings' requireSignedVersion.
shell::Status verify_update_signature(const Update& update, std::span<const std::uint8_t> package);

// Replaces the application folder (the marked folder holding the running
// executable) with the package's contents. The caller has verified the
// package just before. When the user may not replace the folder, the
// privileged helper installs from a private copy of the package and
// update.signature and verifies both itself.
shell::Status install_update_package(const Update& update, std::span<const std::uint8_t> package,
                                     const InstallOptions& options = {});

}  // namespace velto_desk
