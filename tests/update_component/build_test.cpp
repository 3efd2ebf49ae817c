/*
 * Drives build_updater against a temporary application folder, then checks how JSON plugin
 * settings are read and registered. The Build fixture prepares one configuration that builds; its
 * tests vary the endpoints, the transport flag or the executable and compare the error text
 * exactly. The settings tests follow JSON through parse_updater_settings and updater_config. The
 * plugin test goes one step further, from the context's plugin table to the state the application
 * exposes, or to a failed build.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "semver.h"
#include "shell/plugins/updater.h"
#include "shell/testing/fake_backend.h"
#include "updater.h"
#include "web/url.h"

namespace velto_desk {
namespace {

using namespace update_test;

// GoogleTest makes a new fixture object for each test, so a test may clear the endpoints or set a
// flag without affecting the next one. SetUp has to leave a combination that builds: the refusal
// tests rely on the input they change being the only thing wrong.
class Build : public testing::Test {
 protected:
  void SetUp() override {
    make_app_folder(dir_ / "app", "0.2.0");
    options_.current_version = *parse_semver("0.2.0");
    options_.executable = dir_ / "app/velto-desk";
    config_.endpoints = {"https://updates.example/desktop/latest.json"};
    config_.pubkey = "key";
  }
  // nullopt and an empty list are different inputs. nullopt falls back to config_.endpoints, while
  // an empty list replaces them and is refused for having no endpoints.
  shell::Result<Updater> build(std::optional<std::vector<std::string>> endpoints = std::nullopt) {
    return build_updater(config_, std::move(endpoints), options_);
  }

  TempDir dir_;
  UpdaterConfig config_;
  UpdaterOptions options_;
};

TEST_F(Build, PreparesTheEndpointsAndThisBuildsValues) {
  auto updater = build();
  ASSERT_TRUE(updater) << updater.error().message;
  EXPECT_EQ(updater->endpoints, config_.endpoints);
  // The fixture sets no target, architecture or bundle type, so these come from the builder
  // itself, and the expectations hold only where the tests are built for Linux on x86_64.
  EXPECT_EQ(updater->target, "linux");
  EXPECT_EQ(updater->arch, "x86_64");
  EXPECT_EQ(updater->bundle_type, "app");
  EXPECT_EQ(updater->executable, dir_ / "app/velto-desk");
  EXPECT_EQ(updater->max_manifest_bytes, MAX_MANIFEST_BYTES);
  EXPECT_EQ(updater->max_package_bytes, MAX_PACKAGE_BYTES);
  EXPECT_EQ(updater->http.manifest_time_limit, std::chrono::seconds(60));
  EXPECT_EQ(updater->http.package_time_limit, std::chrono::minutes(30));
  EXPECT_EQ(updater->http.io_timeout, std::chrono::seconds(30));

  // The argument replaces the configured list and is not appended to it, so exactly one endpoint
  // remains.
  auto replaced = build(std::vector<std::string>{"https://other.example/x.json"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->endpoints, std::vector<std::string>{"https://other.example/x.json"});
}

TEST_F(Build, EndpointErrors) {
  // error is a std::string because two of the texts are obtained at run time by parsing the same
  // endpoint with web::Url. Those cases check that the parser's message is passed on unchanged. In
  // the ftp case the first endpoint is good, so one bad entry anywhere refuses the whole list.
  struct Case {
    std::vector<std::string> endpoints;
    bool insecure_allowed;
    std::string error;
  } cases[] = {
      {{}, false, "Updater does not have any endpoints set."},
      {{"http://updates.example/latest.json"},
       false,
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{"https://ok.example/", "ftp://updates.example/latest.json"},
       false,
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{""}, false, web::Url::parse("").error().message},
      {{"updates.example/latest.json"},
       false,
       web::Url::parse("updates.example/latest.json").error().message},
  };
  for (const auto& c : cases) {
    config_.dangerous_insecure_transport_protocol = c.insecure_allowed;
    auto updater = build(c.endpoints);
    ASSERT_FALSE(updater) << c.error;
    EXPECT_EQ(updater.error().message, c.error);
  }
  // Without an argument the configured list is used, and when that is empty too the error is the
  // same as for an empty argument.
  config_.endpoints.clear();
  auto none = build();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");

  // The configured list is still empty here, so the endpoint comes from the argument alone, and
  // the flag is what lets plain http through.
  config_.dangerous_insecure_transport_protocol = true;
  EXPECT_TRUE(build(std::vector<std::string>{"http://updates.example/latest.json"}));
}

// Only the folder the install marked is ever taken for the application: a
// copy among other programs, the build tree, or a marker that is a link or
// names no version, and the updater is never built, so nothing is asked.
TEST_F(Build, OnlyAMarkedFolderIsTheApplicationFolder) {
  fs::create_directories(dir_ / "bin");
  write_text(dir_ / "bin/velto-desk", "copy");
  write_text(dir_ / "bin/other-tool", "x");
  // The link leads to the valid marker of the app folder, so reading through it would give a good
  // version. Only the check that the marker is not a link can refuse this folder.
  make_app_folder(dir_ / "linked-marker", "0.2.0");
  fs::remove(dir_ / "linked-marker/.velto-desk-application");
  fs::create_symlink(dir_ / "app/.velto-desk-application",
                     dir_ / "linked-marker/.velto-desk-application");
  make_app_folder(dir_ / "no-version", "0.2.0");
  write_text(dir_ / "no-version/.velto-desk-application", "latest\n");
  make_app_folder(dir_ / "folder-marker", "0.2.0");
  fs::remove(dir_ / "folder-marker/.velto-desk-application");
  fs::create_directory(dir_ / "folder-marker/.velto-desk-application");

  // The last two paths are relative. They are refused although the second one has the same tail as
  // the good executable under dir_.
  for (const fs::path& executable :
       {dir_ / "bin/velto-desk", dir_ / "linked-marker/velto-desk", dir_ / "no-version/velto-desk",
        dir_ / "folder-marker/velto-desk", fs::path("velto-desk"), fs::path("app/velto-desk")}) {
    options_.executable = executable;
    auto updater = build();
    ASSERT_FALSE(updater) << executable;
    EXPECT_EQ(updater.error().message, "Failed to determine updater package extract path.")
        << executable;
  }
  // A refused build must leave the neighbouring program as it was.
  EXPECT_EQ(read_text(dir_ / "bin/other-tool"), "x");

  // Putting the marked folder back makes the build succeed again, which ties the refusals above to
  // the executable's path.
  options_.executable = dir_ / "app/velto-desk";
  EXPECT_TRUE(build());
}

TEST(UpdaterSettings, ReadsTheConfigurationMember) {
  auto settings = shell::parse_updater_settings(nlohmann::json::parse(R"({
    "endpoints": ["https://updates.example/desktop/latest.json"], "pubkey": "cHVia2V5",
    "windows": {"installMode": "passive"}})"));
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->endpoints,
            std::vector<std::string>{"https://updates.example/desktop/latest.json"});
  EXPECT_EQ(settings->pubkey, "cHVia2V5");
  EXPECT_EQ(settings->windows_install_mode, "passive");
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_FALSE(settings->allow_downgrades);

  // Leaving out endpoints is allowed and gives an empty list, whereas the key is required, as the
  // empty object in the next test shows.
  auto flags = shell::parse_updater_settings(nlohmann::json::parse(R"({"pubkey": "k",
    "dangerousInsecureTransportProtocol": true, "dangerousAcceptInvalidCerts": true,
    "dangerousAcceptInvalidHostnames": true, "requireSignedVersion": true, "allowDowngrades": true,
    "windows": {"installerArgs": ["/S"]}})"));
  ASSERT_TRUE(flags) << flags.error().message;
  EXPECT_TRUE(flags->endpoints.empty());
  EXPECT_TRUE(flags->dangerous_insecure_transport_protocol &&
              flags->dangerous_accept_invalid_certs && flags->dangerous_accept_invalid_hostnames &&
              flags->require_signed_version && flags->allow_downgrades);
  EXPECT_EQ(flags->windows_installer_args, std::vector<std::string>{"/S"});

  // The parsed settings and the updater's configuration are separate types, so a flag has to
  // survive this conversion to have an effect.
  auto config = updater_config(*flags);
  EXPECT_TRUE(config.require_signed_version && config.allow_downgrades &&
              config.dangerous_insecure_transport_protocol);
  EXPECT_EQ(config.pubkey, "k");
}

TEST(UpdaterSettings, RefusesAWrongShape) {
  // Every text is valid JSON, so the refusal comes from its shape. The mode "loud" has the right
  // type but is not a known value, and neither "yes" nor 1 counts as a boolean.
  const char* bad[] = {
      R"([])",
      R"({})",
      R"({"pubkey": 5})",
      R"({"pubkey": "k", "endpoints": "https://u.example/"})",
      R"({"pubkey": "k", "endpoints": [1]})",
      R"({"pubkey": "k", "windows": "passive"})",
      R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
      R"({"pubkey": "k", "windows": {"installerArgs": "/S"}})",
      R"({"pubkey": "k", "allowDowngrades": "yes"})",
      R"({"pubkey": "k", "dangerousAcceptInvalidCerts": 1})",
  };
  for (const char* text : bad) {
    auto settings = shell::parse_updater_settings(nlohmann::json::parse(text));
    ASSERT_FALSE(settings) << text;
    EXPECT_TRUE(settings.error().message.starts_with("invalid updater plugin settings")) << text;
  }
}

TEST(UpdaterPlugin, RegistersItsSettingsOrFailsTheBuild) {
  shell::Context context;
  context.config.plugins["updater"] =
      nlohmann::json::parse(R"({"endpoints": ["https://u.example/latest.json"], "pubkey": "k"})");
  context.package.version = *parse_semver("0.2.0");
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(shell::updater_plugin());
  auto app = shell::testing::make_fake_app(context, std::move(plugins));
  // The plugin publishes its parsed settings as application state, looked up by type.
  auto settings = app.handle().try_state<shell::UpdaterSettings>();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->pubkey, "k");
  EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://u.example/latest.json"});

  // Bad settings must stop the build itself, and the error has to name the offending member, not
  // just report a failure.
  shell::Context wrong;
  wrong.config.plugins["updater"] = nlohmann::json::parse(R"({"endpoints": "x", "pubkey": "k"})");
  shell::Builder builder;
  builder.plugin(shell::updater_plugin());
  auto built = builder.build(wrong, std::make_unique<shell::testing::FakeBackend>());
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().message.find("`endpoints` must be an array of strings"),
            std::string::npos)
      << built.error().message;
}

}  // namespace
}  // namespace velto_desk
