/*
 * Turns the updater settings into a prepared Updater, asks its endpoints for a release, and
 * fetches and verifies the package of the release found. build_updater must succeed first, since
 * check_for_update and download_update_package read the endpoints, limits and transport settings
 * it stored. check_for_update copies the settings into the Update it returns, and the signature
 * check later takes its key and version rule from there. Expected failures travel back as result
 * values whose texts the caller can show.
 */
#include "updater.h"

#include <compare>

#include "app_folder.h"
#include "http_client.h"
#include "manifest.h"
#include "semver.h"
#include "shell/platform.h"
#include "velto_build_config.h"
#include "velto_extra_trusted_cert.h"
#include "web/url.h"

namespace velto_desk {

namespace {

constexpr const char* NO_ENDPOINTS = "Updater does not have any endpoints set.";
constexpr const char* INSECURE_ENDPOINT =
    "The configured updater endpoint must use a secure protocol like `https`.";
constexpr const char* NO_VALID_RELEASE = "Could not fetch a valid release JSON from the remote";

std::string user_agent() { return "velto-desk-updater/" + std::string(build_config::VERSION); }

// Chosen at compile time, but an unsupported system still compiles and fails when build_updater
// runs.
shell::Result<std::string> build_target() {
#if defined(__linux__)
  return std::string("linux");
#else
  return shell::fail("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
#endif
}

shell::Result<std::string> build_arch() {
#if defined(__x86_64__)
  return std::string("x86_64");
#elif defined(__aarch64__)
  return std::string("aarch64");
#elif defined(__arm__)
  return std::string("arm");
#elif defined(__i386__)
  return std::string("x86");
#else
  return shell::fail(
      "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
      "`aarch64`.");
#endif
}

// Manifest and package requests share the certificate and connection settings; they differ in
// accepted type, size limit and time limit, which the caller passes.
HttpGet make_request(const Updater& updater, std::string url, const char* accept, std::size_t limit,
                     std::chrono::milliseconds time_limit) {
  HttpGet request;
  request.url = std::move(url);
  request.accept = accept;
  request.user_agent = user_agent();
  request.max_body_bytes = limit;
  request.time_limit = time_limit;
  request.options = updater.http;
  request.accept_invalid_certs = updater.config.dangerous_accept_invalid_certs;
  request.accept_invalid_hostnames = updater.config.dangerous_accept_invalid_hostnames;
  return request;
}

// Keeps the parsed manifest together with the JSON it came from, because the Update hands on that
// JSON as well.
struct Fetched {
  ReleaseManifest manifest;
  nlohmann::json raw;
};

}  // namespace

UpdaterConfig updater_config(const shell::UpdaterSettings& settings) {
  UpdaterConfig config;
  config.endpoints = settings.endpoints;
  config.pubkey = settings.pubkey;
  config.dangerous_insecure_transport_protocol = settings.dangerous_insecure_transport_protocol;
  config.dangerous_accept_invalid_certs = settings.dangerous_accept_invalid_certs;
  config.dangerous_accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
  config.require_signed_version = settings.require_signed_version;
  config.allow_downgrades = settings.allow_downgrades;
  return config;
}

shell::Result<Updater> build_updater(const UpdaterConfig& config,
                                     std::optional<std::vector<std::string>> endpoints,
                                     UpdaterOptions options) {
  Updater updater;
  updater.config = config;
  // A given list replaces the settings' list even when it is empty: an empty one fails below
  // instead of falling back.
  std::vector<std::string> list = endpoints ? std::move(*endpoints) : config.endpoints;
  if (list.empty()) return shell::fail(NO_ENDPOINTS);

  auto target = build_target();
  if (!target) return std::unexpected(target.error());
  auto arch = build_arch();
  if (!arch) return std::unexpected(arch.error());

  // One unparsable or insecure entry fails the whole build, even when the other endpoints are
  // usable.
  for (const auto& text : list) {
    auto url = web::Url::parse(text);
    if (!url) return shell::fail(url.error().message);
    if (url->scheme() != "https" && !config.dangerous_insecure_transport_protocol) {
      return shell::fail(INSECURE_ENDPOINT);
    }
    updater.endpoints.push_back(url->href());
  }

  std::filesystem::path executable =
      options.executable.empty() ? shell::current_executable() : options.executable;
  if (executable.empty()) return shell::fail("cannot obtain the path of the running executable");
  // Only a folder that the install marked as the application's is ever
  // replaced: a copy of the program among other files, or the build tree,
  // is left alone and never asks the server.
  std::filesystem::path folder = executable.parent_path();
  // An absolute path that is its own parent, such as a root folder, is refused too. The marker is
  // read last, so the disk is touched just for a plausible folder.
  if (folder.empty() || folder == executable || !folder.is_absolute() || !read_app_marker(folder)) {
    return shell::fail(EXTRACT_PATH_UNKNOWN);
  }

  updater.current_version = std::move(options.current_version);
  // The settings carried into each Update name the list really used, as given; updater.endpoints
  // holds the parsed and reserialised forms.
  updater.config.endpoints = list;
  updater.target = std::move(*target);
  updater.arch = std::move(*arch);
  updater.bundle_type = "app";
  updater.executable = std::move(executable);
  updater.http = std::move(options.http);
  updater.max_manifest_bytes = options.max_manifest_bytes;
  updater.max_package_bytes = options.max_package_bytes;
  return updater;
}

shell::Result<Updater> build_updater(const shell::AppHandle& app,
                                     std::optional<std::vector<std::string>> endpoints) {
  auto settings = app.state<shell::UpdaterSettings>();
  UpdaterOptions options;
  options.current_version = app.context().package.version;
  options.http.extra_trusted_pem = std::string(velto_build::EXTRA_TRUSTED_CERT_PEM);
  return build_updater(updater_config(*settings), std::move(endpoints), std::move(options));
}

// Stops at the first endpoint that gives a readable manifest, even if its release is not newer;
// the endpoints after it are not asked.
shell::Result<std::optional<Update>> check_for_update(const Updater& updater) {
  PlaceholderValues values{encode_current_version(format_semver(updater.current_version)),
                           updater.target, updater.arch, updater.bundle_type};
  // The latest request or manifest failure, reported if no endpoint delivers. A status outside 2xx
  // leaves it alone: a timeout followed by a 404 reports the timeout, while a lone 404 gives
  // NO_VALID_RELEASE.
  std::optional<std::string> remembered;
  std::optional<Fetched> fetched;

  for (const auto& endpoint : updater.endpoints) {
    auto url = web::Url::parse(substitute_placeholders(endpoint, values));
    if (!url) return shell::fail(url.error().message);

    auto response =
        http_get(make_request(updater, url->href(), "application/json", updater.max_manifest_bytes,
                              updater.http.manifest_time_limit));
    if (!response) {
      remembered = response.error().message;
      continue;
    }
    if (response->status < 200 || response->status > 299) continue;
    // Must come before parsing, since a 204 has no body to parse. It ends the whole check as
    // "nothing newer".
    if (response->status == 204) return std::optional<Update>{};

    nlohmann::json json;
    try {
      json = nlohmann::json::parse(response->body.begin(), response->body.end());
    } catch (const nlohmann::json::exception& error) {
      // A body that is not JSON ends the check at once, whereas JSON that is no valid manifest
      // lets the next endpoint try.
      return shell::fail(std::string("error decoding response body: ") + error.what());
    }
    auto manifest = read_release_manifest(json);
    if (!manifest) {
      remembered = manifest.error().message;
      continue;
    }
    fetched = Fetched{std::move(*manifest), std::move(json)};
    remembered.reset();
    break;
  }
  if (!fetched) return shell::fail(remembered ? *remembered : NO_VALID_RELEASE);

  const ReleaseManifest& release = fetched->manifest;
  auto order = compare_semver(release.version, updater.current_version);
  // With 1.4.0 running, a 1.3.0 release is wanted only when downgrades are allowed, and an equal
  // version never is.
  bool wanted = updater.config.allow_downgrades ? order != 0 : order > 0;
  if (!wanted) return std::optional<Update>{};

  Update update;
  if (release.platforms) {
    // The more specific key wins: "linux-x86_64-app" is tried before "linux-x86_64".
    const std::string keys[] = {updater.target + "-" + updater.arch + "-" + updater.bundle_type,
                                updater.target + "-" + updater.arch};
    // Points into the fetched manifest, so its strings are copied into the update while that
    // manifest is alive.
    const ReleasePackage* package = nullptr;
    for (const auto& key : keys) {
      if (auto it = release.platforms->find(key); it != release.platforms->end()) {
        package = &it->second;
        break;
      }
    }
    if (package == nullptr) {
      return shell::fail("None of the fallback platforms `[\"" + keys[0] + "\", \"" + keys[1] +
                         "\"]` were found in the response `platforms` object");
    }
    update.download_url = package->url;
    update.signature = package->signature;
  } else {
    // Without a platforms table, the one top-level package serves whatever target is running, and
    // both its fields are required.
    if (!release.url) return shell::fail("the `url` field was not set on the updater response");
    if (!release.signature) {
      return shell::fail("the `signature` field was not set on the updater response");
    }
    update.download_url = *release.url;
    update.signature = *release.signature;
  }
  update.version = format_semver(release.version);
  update.current_version = format_semver(updater.current_version);
  update.notes = release.notes;
  update.pub_date = release.pub_date;
  // Moves just the raw JSON; release still refers to the manifest beside it.
  update.raw_json = std::move(fetched->raw);
  update.config = updater.config;
  return std::optional<Update>(std::move(update));
}

shell::Result<std::vector<std::uint8_t>> download_update_package(const Updater& updater,
                                                                 const Update& update) {
  auto response =
      http_get(make_request(updater, update.download_url, "application/octet-stream",
                            updater.max_package_bytes, updater.http.package_time_limit));
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return shell::fail("`Download request failed with status: " + std::to_string(response->status) +
                       " " + std::string(http_reason_phrase(response->status)) + "`");
  }
  // Runs before the shape check, so package contents are examined only after their signature has
  // been accepted.
  if (auto ok = verify_update_signature(update, response->body); !ok) {
    return std::unexpected(ok.error());
  }
  // A signed package that would not leave a working application behind is
  // refused before anyone is told about it.
  if (auto ok = check_package_shape(response->body, update.version); !ok) {
    return std::unexpected(ok.error());
  }
  // The body is a member of the response, not a local variable, so without the move the whole
  // package would be copied.
  return std::move(response->body);
}

// Needs no Updater: key and version rule come from the update itself. The four-argument call picks
// the other overload, so this does not recurse.
shell::Status verify_update_signature(const Update& update, std::span<const std::uint8_t> package) {
  return verify_update_signature(
      package, update.signature, update.config.pubkey,
      SignedVersionRule{update.version, update.config.require_signed_version});
}

}  // namespace velto_desk
