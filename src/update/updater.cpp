#include "updater.h"

#include <sys/stat.h>

#include <cerrno>
#include <compare>
#include <cstring>

#include "base64.h"
#include "http_client.h"
#include "manifest.h"
#include "minisign.h"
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

// An executable reached through a link cannot name the folder to replace.
shell::Status check_no_symlink(const std::filesystem::path& executable) {
  for (std::filesystem::path p = executable; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      return shell::fail("cannot inspect the running executable's path " + executable.string() +
                         ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
      return shell::fail("the path of the running executable passes a symbolic link (" +
                         p.string() +
                         "), so it cannot be updated in place: " + executable.string());
    }
    if (p == p.parent_path()) break;
  }
  return {};
}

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

struct Fetched {
  ReleaseManifest manifest;
  nlohmann::json raw;
};

// "The rest names the manifest's version": leading "v"s ignored; as
// versions when both parse, else as texts.
bool names_version(std::string_view signed_text, std::string_view announced) {
  while (signed_text.starts_with('v')) signed_text.remove_prefix(1);
  while (announced.starts_with('v')) announced.remove_prefix(1);
  auto a = parse_semver(signed_text);
  auto b = parse_semver(announced);
  if (a && b) return compare_semver(*a, *b) == 0;
  return signed_text == announced;
}

shell::Status check_signed_version(std::string_view trusted_comment,
                                   const SignedVersionRule& rule) {
  bool found = false;
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find('\t', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view field = trusted_comment.substr(start, end - start);
    start = end + 1;
    if (!field.starts_with("version:")) continue;
    found = true;
    std::string_view signed_version = field.substr(8);
    if (!rule.announced_version.empty() && !names_version(signed_version, rule.announced_version)) {
      return shell::fail("The update was signed for version " + std::string(signed_version) +
                         " but the update endpoint announced version " + rule.announced_version +
                         ". The endpoint response may have been tampered with to force installing "
                         "a different release.");
    }
  }
  if (!found && rule.require_signed_version) {
    return shell::fail(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  return {};
}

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
  std::vector<std::string> list = endpoints ? std::move(*endpoints) : config.endpoints;
  if (list.empty()) return shell::fail(NO_ENDPOINTS);

  auto target = build_target();
  if (!target) return std::unexpected(target.error());
  auto arch = build_arch();
  if (!arch) return std::unexpected(arch.error());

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
  if (executable.parent_path().empty() || executable.parent_path() == executable) {
    return shell::fail("Failed to determine updater package extract path.");
  }
  if (auto ok = check_no_symlink(executable); !ok) return std::unexpected(ok.error());

  updater.current_version = std::move(options.current_version);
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

shell::Result<std::optional<Update>> check_for_update(const Updater& updater) {
  PlaceholderValues values{encode_current_version(format_semver(updater.current_version)),
                           updater.target, updater.arch, updater.bundle_type};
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
    if (response->status == 204) return std::optional<Update>{};

    nlohmann::json json;
    try {
      json = nlohmann::json::parse(response->body.begin(), response->body.end());
    } catch (const nlohmann::json::exception& error) {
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
  bool wanted = updater.config.allow_downgrades ? order != 0 : order > 0;
  if (!wanted) return std::optional<Update>{};

  Update update;
  if (release.platforms) {
    const std::string keys[] = {updater.target + "-" + updater.arch + "-" + updater.bundle_type,
                                updater.target + "-" + updater.arch};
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
  if (auto ok = verify_update_signature(update, response->body); !ok) {
    return std::unexpected(ok.error());
  }
  return std::move(response->body);
}

shell::Status verify_update_signature(std::span<const std::uint8_t> package,
                                      std::string_view signature_text, std::string_view public_key,
                                      const SignedVersionRule& rule) {
  auto key_bytes = decode_base64(public_key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto key = read_minisign_public_key(
      std::string_view(reinterpret_cast<const char*>(key_bytes->data()), key_bytes->size()));
  if (!key) return std::unexpected(key.error());

  auto signature_bytes = decode_base64(signature_text);
  if (!signature_bytes) return std::unexpected(signature_bytes.error());
  std::string_view signature_file(reinterpret_cast<const char*>(signature_bytes->data()),
                                  signature_bytes->size());
  if (!shell::is_valid_utf8(signature_file)) {
    return shell::fail(
        "the signature could not be decoded as text; it must be the base64 form of the whole "
        "signature file written when the package was signed");
  }
  auto signature = read_minisign_signature(signature_file);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = verify_minisign(*key, *signature, package); !ok) return ok;
  return check_signed_version(signature->trusted_comment, rule);
}

shell::Status verify_update_signature(const Update& update, std::span<const std::uint8_t> package) {
  return verify_update_signature(
      package, update.signature, update.config.pubkey,
      SignedVersionRule{update.version, update.config.require_signed_version});
}

}  // namespace velto_desk
