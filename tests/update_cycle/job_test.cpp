/*
 * Drives check_and_download_update against a fake server that counts each step. The normal path
 * builds an updater, checks, downloads, stores the update in the shared slot, prints a line and
 * announces it to the window. The return value carries only an error text: nullopt stands for a
 * new update, for no update and for one already waiting, so the tests look at the slot, stderr and
 * the evaluated scripts to tell these apart.
 */
#include "update_job.h"

#include "announce.h"
#include "fixture.h"
#include "shell/thread.h"

namespace {

using update_test::UpdateFixture;

// As it stands it offers no newer version; a test sets check_result or download_result to change
// that. The operations from ops() point back to this object, so it must stay alive and in place
// while they are used.
struct FakeServer {
  int builds = 0;
  int checks = 0;
  int downloads = 0;
  // Empty both before a build and after a build that was given no endpoints; the builds counter
  // tells the two apart.
  std::optional<std::vector<std::string>> endpoints_given;
  // A successful result around an empty optional: the check worked and found nothing newer. An
  // error would be the other side of the Result.
  shell::Result<std::optional<velto_desk::Update>> check_result =
      std::optional<velto_desk::Update>{};
  shell::Result<std::vector<std::uint8_t>> download_result = std::vector<std::uint8_t>{9, 9};

  velto_desk::UpdaterOps ops() {
    return {
        [this](const shell::AppHandle&, std::optional<std::vector<std::string>> endpoints)
            -> shell::Result<velto_desk::Updater> {
          ++builds;
          endpoints_given = std::move(endpoints);
          return velto_desk::Updater{};
        },
        [this](const velto_desk::Updater&) {
          ++checks;
          return check_result;
        },
        [this](const velto_desk::Updater&, const velto_desk::Update&) {
          ++downloads;
          return download_result;
        },
    };
  }
};

// With an update in the slot the server is left alone, which zero builds shows, but the page still
// gets the script.
TEST_F(UpdateFixture, WaitingUpdateIsOnlyAnnouncedAgain) {
  put_waiting("0.3.0");
  FakeServer server;
  EXPECT_EQ(velto_desk::check_and_download_update(handle(), server.ops()), std::nullopt);
  EXPECT_EQ(server.builds, 0);
  ASSERT_EQ(backend().evaluated.size(), 1u);
  EXPECT_EQ(backend().evaluated[0].second, velto_desk::announcement_script("0.3.0"));
}

TEST_F(UpdateFixture, NewerVersionIsStoredPrintedAndAnnounced) {
  FakeServer server;
  server.check_result = std::optional<velto_desk::Update>(update_test::make_update("0.3.0"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(velto_desk::check_and_download_update(handle(), server.ops()), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[updater] 0.3.0 내려받음\n");
  EXPECT_EQ(waiting_version(), "0.3.0");
  EXPECT_EQ(backend().evaluated.size(), 1u);
  EXPECT_FALSE(server.endpoints_given.has_value()) << "configured endpoints kept";
}

TEST_F(UpdateFixture, NoNewerVersionLeavesEverythingQuiet) {
  FakeServer server;
  testing::internal::CaptureStderr();
  EXPECT_EQ(velto_desk::check_and_download_update(handle(), server.ops()), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(waiting_version().has_value());
  EXPECT_TRUE(backend().evaluated.empty());
  EXPECT_EQ(server.downloads, 0);
}

// The error text must come back unchanged, including the backticks that are part of the download
// message. After a failed download the slot stays empty, although the check had found 0.3.0.
TEST_F(UpdateFixture, FailuresComeBackAsTextAndStoreNothing) {
  FakeServer check_fails;
  check_fails.check_result = std::unexpected(shell::Error{"Could not fetch a valid release JSON"});
  EXPECT_EQ(velto_desk::check_and_download_update(handle(), check_fails.ops()),
            "Could not fetch a valid release JSON");

  FakeServer download_fails;
  download_fails.check_result =
      std::optional<velto_desk::Update>(update_test::make_update("0.3.0"));
  download_fails.download_result =
      std::unexpected(shell::Error{"`Download request failed with status: 404 Not Found`"});
  EXPECT_EQ(velto_desk::check_and_download_update(handle(), download_fails.ops()),
            "`Download request failed with status: 404 Not Found`");
  EXPECT_FALSE(waiting_version().has_value());
  EXPECT_TRUE(backend().evaluated.empty());
}

// A plain http address is refused before an updater is built. A variable set to the empty string
// still counts as an override, so it fails like "latest.json" instead of falling back to the
// configured endpoints. The https address is passed on as the only endpoint, and the default check
// result then ends the job without an error.
TEST_F(UpdateFixture, UpdateUrlOverride) {
  struct Case {
    const char* value;
    std::optional<std::string> error;
    int builds;
  };
  const Case cases[] = {
      {"http://updates.example/latest.json", std::string(velto_desk::INSECURE_ENDPOINT_TEXT), 0},
      {"", std::string("relative URL without a base"), 0},
      {"latest.json", std::string("relative URL without a base"), 0},
      {"https://updates.example/latest.json", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("VELTO_DESK_UPDATE_URL", c.value, 1);
    FakeServer server;
    EXPECT_EQ(velto_desk::check_and_download_update(handle(), server.ops()), c.error);
    EXPECT_EQ(server.builds, c.builds);
    if (c.builds == 1) {
      EXPECT_EQ(server.endpoints_given,
                std::optional<std::vector<std::string>>({"https://updates.example/latest.json"}));
    }
  }
}

// The empty operations are never reached: the state is looked up first, and its absence ends the
// thread. The process goes on, and the report names the type that was not registered.
TEST(UpdateJob, MissingPendingStateEndsOnlyTheUpdaterThread) {
  auto app = shell::testing::make_fake_app();
  testing::internal::CaptureStderr();
  auto completed = shell::run_on_thread_and_join_raw("updater", 1 << 20, [&] {
    (void)velto_desk::check_and_download_update(app.handle(), velto_desk::UpdaterOps{});
  });
  std::string report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(completed.has_value());
  EXPECT_FALSE(*completed);
  EXPECT_NE(report.find("state() called before manage() for velto_desk::PendingUpdate"),
            std::string::npos);
}

}  // namespace
