/*
 * Runs install_pending_update with operations that only count or block, and checks what it leaves
 * behind. A waiting update is taken out of the shared slot and passes through verify, install and
 * restart in turn; if verify or install fails, it goes back into the slot. The resume record, a
 * small JSON file with a time and a path, is written for a request that finds an update and stays
 * in place after a failure.
 */
#include "install_pending_update.h"

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixture.h"
#include "resume_record.h"
#include "shell/platform.h"
#include "shell/thread.h"

namespace {

using update_test::UpdateFixture;

struct Calls {
  int verify = 0;
  int install = 0;
  int restart = 0;
};

// The results are copied into the operations, but the counters are held by reference, so the Calls
// object must outlive them. A default Status means success.
velto_desk::InstallOps counting_ops(Calls& calls, shell::Status verify_result = {},
                                    shell::Status install_result = {}) {
  return {
      [&calls, verify_result](const velto_desk::Update&, std::span<const std::uint8_t>) {
        ++calls.verify;
        return verify_result;
      },
      [&calls, install_result](const velto_desk::Update&, std::span<const std::uint8_t>) {
        ++calls.install;
        return install_result;
      },
      [&calls](const shell::AppHandle&) { ++calls.restart; },
  };
}

TEST(ResumeRecord, CompactTextWithEscapedPath) {
  EXPECT_EQ(velto_desk::resume_record_text(1700000000, "/desk/a?b=1"),
            "{\"at\":1700000000,\"path\":\"/desk/a?b=1\"}");
  std::string text = velto_desk::resume_record_text(5, "/say \"hi\"\\");
  EXPECT_EQ(text, "{\"at\":5,\"path\":\"/say \\\"hi\\\"\\\\\"}");
  EXPECT_EQ(nlohmann::json::parse(text)["path"], "/say \"hi\"\\");
}

// An empty slot is not a failure, so not even a line on stderr is expected.
TEST_F(UpdateFixture, NothingWaitingWritesNothingAndPrintsNothing) {
  Calls calls;
  testing::internal::CaptureStderr();
  velto_desk::install_pending_update(handle(), "/desk", counting_ops(calls));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(record_path()));
  EXPECT_EQ(calls.verify + calls.install + calls.restart, 0);
}

TEST_F(UpdateFixture, SuccessfulInstallWritesRecordVerifiesInstallsRestarts) {
  put_waiting("0.3.0");
  Calls calls;
  velto_desk::install_pending_update(handle(), "/desk/a?b=1", counting_ops(calls));
  EXPECT_EQ(calls.verify, 1);
  EXPECT_EQ(calls.install, 1);
  EXPECT_EQ(calls.restart, 1);
  EXPECT_FALSE(waiting_version().has_value());
  auto text = shell::read_text_file(record_path());
  ASSERT_TRUE(text.has_value());
  auto record = nlohmann::json::parse(*text);
  EXPECT_EQ(record["path"], "/desk/a?b=1");
  // Holds only for a non-negative whole number; a fraction or a quoted number would fail.
  EXPECT_TRUE(record["at"].is_number_unsigned());
  EXPECT_EQ(text->find(' '), std::string::npos);
  EXPECT_NE(text->back(), '\n');
}

// A failed verify must stop before install, hence 0 installs in the first case. A failed install
// has been called once, hence 1 in the second. Neither may restart the app.
TEST_F(UpdateFixture, FailedStepPrintsPutsBackAndKeepsTheRecord) {
  struct Case {
    const char* name;
    shell::Status verify;
    shell::Status install;
    const char* line;
    int installs;
  };
  const Case cases[] = {
      {"verify",
       shell::fail("The signature verification failed"),
       {},
       "[updater] 설치 실패: The signature verification failed\n",
       0},
      {"install", {}, shell::fail("disk full"), "[updater] 설치 실패: disk full\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_waiting("0.3.0");
    Calls calls;
    testing::internal::CaptureStderr();
    velto_desk::install_pending_update(handle(), "/x", counting_ops(calls, c.verify, c.install));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(calls.install, c.installs);
    EXPECT_EQ(calls.restart, 0);
    // Back in the slot, the update can be tried again by a later request.
    EXPECT_EQ(waiting_version(), "0.3.0");
    EXPECT_TRUE(std::filesystem::exists(record_path()));
  }
}

// The first request is held inside its install step while the second runs, so the overlap is
// certain and doesn't depend on timing.
TEST_F(UpdateFixture, ConcurrentRequestsInstallOnce) {
  put_waiting("0.3.0");
  std::promise<void> entered;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  std::atomic<int> installs{0};
  velto_desk::InstallOps ops{
      [](const velto_desk::Update&, std::span<const std::uint8_t>) { return shell::Status{}; },
      [&](const velto_desk::Update&, std::span<const std::uint8_t>) {
        ++installs;
        // A promise can be set only once, so a second install would throw here as well as raise
        // the count.
        entered.set_value();
        release_future.wait();
        return shell::Status{};
      },
      [](const shell::AppHandle&) {},
  };
  std::thread first([&] { velto_desk::install_pending_update(handle(), "/a", ops); });
  // Without this wait the second request could take the update itself and block on a release that
  // comes only after it returns.
  entered.get_future().wait();
  // The second request finds the slot empty and ends at once.
  velto_desk::install_pending_update(handle(), "/b", ops);
  release.set_value();
  first.join();
  EXPECT_EQ(installs.load(), 1);
  // The second request must not overwrite the record with its own path "/b".
  EXPECT_EQ(nlohmann::json::parse(*shell::read_text_file(record_path()))["path"], "/a");
}

// The operations are empty because the lookup of the unregistered state ends the thread before
// they are needed. The outer result is present, since the thread did start; the inner false says
// its body didn't finish. The report has to name the missing type.
TEST(InstallThread, MissingPendingStateEndsOnlyTheThread) {
  auto app = shell::testing::make_fake_app();
  testing::internal::CaptureStderr();
  auto completed = shell::run_on_thread_and_join_raw("install", 1 << 20, [&] {
    velto_desk::install_pending_update(app.handle(), "/", velto_desk::InstallOps{});
  });
  std::string report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(completed.has_value());
  EXPECT_FALSE(*completed);
  EXPECT_NE(report.find("velto_desk::PendingUpdate"), std::string::npos) << report;
}

}  // namespace
