// The update job with the real component against the local update server:
// what reaches the "[updater] 확인 실패: " line, and what reaches the server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "pending_update.h"
#include "semver.h"
#include "shell/plugins/updater.h"
#include "shell/testing/fake_backend.h"
#include "update_job.h"
#include "update_loop.h"
#include "updater.h"

namespace velto_desk {
namespace {

using namespace update_test;
using nlohmann::json;

// Publishes a signed-looking manifest for 0.3.0 on the local server, while ops() reports 0.2.0 as
// current, so a check finds a newer version. A test builds an app with app_with_key, picks limits
// through ops, and reads what one_turn collected.
class Job : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Written after ServerTest::SetUp, because both the file and the package address need server_
    // to exist.
    server_->put_file("latest.json", bytes_of(json{
                                         {"version", "0.3.0"},
                                         {"url", server_->url("/pkg.tar.gz")},
                                         {"signature",
                                          "sig"}}.dump()));
    ::setenv("VELTO_DESK_UPDATE_URL", server_->url("/latest.json").c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed before another test can pick up
  // this server's address.
  void TearDown() override { ::unsetenv("VELTO_DESK_UPDATE_URL"); }

  // An application whose updater settings hold the given key.
  shell::testing::FakeApp app_with_key(const std::string& pubkey) const {
    auto app = shell::testing::make_fake_app();
    app.handle().register_state(std::make_shared<PendingUpdate>());
    auto settings = std::make_shared<shell::UpdaterSettings>();
    // Not the address contacted here: the variable set in SetUp points the job at the local server
    // instead.
    settings->endpoints = {"https://updates.example/desktop/latest.json"};
    settings->pubkey = pubkey;
    app.handle().register_state(settings);
    return app;
  }

  // The real component, with this test's certificate, folder and limits.
  UpdaterOps ops(HttpOptions http) const {
    http.extra_trusted_pem = read_text(certificates_.ca);
    UpdaterOps real = default_updater_ops();
    // Only build is replaced; the other operations stay the defaults. The limits are copied into
    // the lambda, but it also holds this, so the result must not outlive the test.
    real.build = [this, http](const shell::AppHandle& app,
                              std::optional<std::vector<std::string>> endpoints) {
      UpdaterOptions options;
      options.current_version = *parse_semver("0.2.0");
      options.http = http;
      options.executable = dir_ / "app/velto-desk";
      return build_updater(updater_config(*app.state<shell::UpdaterSettings>()),
                           std::move(endpoints), options);
    };
    return real;
  }

  // The lines one turn of the updater loop prints.
  static std::vector<std::string> one_turn(const shell::AppHandle& app, const UpdaterOps& ops) {
    std::vector<std::string> lines;
    // The empty second hook makes waiting take no time, and the final 1 ends the loop after a
    // single turn.
    run_update_loop(UpdateLoopHooks{[&] { return check_and_download_update(app, ops); },
                                    [](std::chrono::seconds) {},
                                    [&](std::string_view line) { lines.emplace_back(line); }},
                    1);
    return lines;
  }
};

TEST_F(Job, ABuildWithoutAKeyAsksNothing) {
  auto keyless = app_with_key("");
  EXPECT_EQ(one_turn(keyless.handle(), ops({})),
            std::vector<std::string>{std::string("[updater] 확인 실패: ") + NO_UPDATE_KEY_TEXT});
  EXPECT_TRUE(server_->requests().empty());

  // With a key the same job does reach the server.
  auto keyed = app_with_key(key_.public_key);
  // The printed lines don't matter here. This half shows that the empty request list above comes
  // from the missing key, not from an unreachable server.
  one_turn(keyed.handle(), ops({}));
  EXPECT_FALSE(server_->requests().empty());
}

TEST_F(Job, ARequestPastItsTimeLimitReachesTheFailureLine) {
  server_->set_routes({{"/latest.json", {{"trickle", 100}}}});
  HttpOptions http;
  // Short enough for a test, and the same 2 must appear in the message expected below.
  http.manifest_time_limit = std::chrono::seconds(2);
  auto app = app_with_key(key_.public_key);
  auto lines = one_turn(app.handle(), ops(http));
  // Fatal, because lines[0] is read next and an empty vector has none.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[updater] 확인 실패: ")) << lines[0];
  EXPECT_NE(lines[0].find("timed out: the request did not complete within 2 seconds"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace velto_desk
