/*
 * Turns the updater's JSON settings into an UpdaterSettings and registers it as shared application
 * state during setup. Parsing stops at the first fault and returns it as an error, so nothing is
 * registered unless every member that is looked up reads well. Members that are absent or null
 * keep the defaults of UpdaterSettings, except `pubkey`, which is required.
 */
#include "shell/plugins/updater.h"

#include <memory>
#include <string>

namespace shell {

namespace {

std::string shape_error(const std::string& member, const char* expected) {
  return "invalid updater plugin settings: `" + member + "` must be " + expected;
}

// Leaves `out` untouched when the member is absent or null, so the default already in it stands.
// Nothing is converted: the string "true" or the number 1 is an error.
Status read_bool(const nlohmann::json& object, const char* name, bool& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(shape_error(name, "a boolean"));
  out = it->get<bool>();
  return {};
}

// `name` is the key looked up in `object`, while `path` is what error messages show; they differ
// for nested members, as with `installerArgs` and `windows.installerArgs`.
Status read_strings(const nlohmann::json& object, const char* name, const std::string& path,
                    std::vector<std::string>& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_array()) return fail(shape_error(path, "an array of strings"));
  // A given array replaces the default instead of adding to it, so [] yields an empty list. After
  // a bad item `out` holds the items before it, which does no harm because the caller then drops
  // the whole result.
  out.clear();
  for (const auto& item : *it) {
    if (!item.is_string()) return fail(shape_error(path, "an array of strings"));
    out.push_back(item.get<std::string>());
  }
  return {};
}

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Status setup(const AppHandle& app, const nlohmann::json* settings) override {
    if (settings == nullptr)
      return fail("invalid updater plugin settings: the settings are missing");
    auto parsed = parse_updater_settings(*settings);
    if (!parsed) return std::unexpected(parsed.error());
    app.register_state(std::make_shared<UpdaterSettings>(std::move(*parsed)));
    return {};
  }
};

}  // namespace

Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& settings) {
  if (!settings.is_object()) return fail("invalid updater plugin settings: expected an object");
  UpdaterSettings out;
  if (auto ok = read_strings(settings, "endpoints", "endpoints", out.endpoints); !ok) {
    return std::unexpected(ok.error());
  }
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || pubkey->is_null()) {
    return fail("invalid updater plugin settings: missing field `pubkey`");
  }
  if (!pubkey->is_string()) return fail(shape_error("pubkey", "a string"));
  out.pubkey = pubkey->get<std::string>();

  if (auto windows = settings.find("windows"); windows != settings.end() && !windows->is_null()) {
    if (!windows->is_object()) return fail(shape_error("windows", "an object"));
    if (auto mode = windows->find("installMode"); mode != windows->end() && !mode->is_null()) {
      static constexpr const char* MODES[] = {"basicUi", "quiet", "passive"};
      bool known = false;
      if (mode->is_string()) {
        // The comparison is exact, so "quiet" is accepted and "Quiet" is not. A value that is not
        // a string skips the loop and leaves `known` false, which gives both faults the same
        // message.
        for (const char* m : MODES) known = known || mode->get<std::string>() == m;
      }
      if (!known) {
        return fail(shape_error("windows.installMode", "one of `basicUi`, `quiet` or `passive`"));
      }
      out.windows_install_mode = mode->get<std::string>();
    }
    if (auto ok = read_strings(*windows, "installerArgs", "windows.installerArgs",
                               out.windows_installer_args);
        !ok) {
      return std::unexpected(ok.error());
    }
  }

  // Pairs a JSON name with the field it fills. The pointers aim into the local `out`, so the table
  // is only usable before `out` is returned. A further boolean setting needs just one more row.
  struct Flag {
    const char* name;
    bool* value;
  };
  const Flag flags[] = {
      {"dangerousInsecureTransportProtocol", &out.dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", &out.dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", &out.dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", &out.require_signed_version},
      {"allowDowngrades", &out.allow_downgrades},
  };
  for (const auto& flag : flags) {
    if (auto ok = read_bool(settings, flag.name, *flag.value); !ok)
      return std::unexpected(ok.error());
  }
  // Members that were never looked up cause no error; an unknown key is simply ignored.
  return out;
}

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell
