// An application over the shell's test double with window "main" and an
// empty PendingUpdate, in a temporary data folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pending_update.h"
#include "shell/testing/fake_backend.h"

namespace update_test {

// The running version is 0.2.0, so the "0.3.0" used by the tests counts as newer.
inline velto_desk::Update make_update(std::string version) {
  velto_desk::Update update;
  update.version = std::move(version);
  update.current_version = "0.2.0";
  update.download_url = "https://updates.example/pkg.tar.gz";
  update.signature = "sig";
  return update;
}

class UpdateFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side apart. The folder is
    // removed first in case an earlier run left one behind.
    home_ = std::filesystem::temp_directory_path() /
            ("velto-update-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::unsetenv("VELTO_DESK_UPDATE_URL");
    shell::Context context;
    context.config.identifier = "com.velto.desk";
    app_ = std::make_unique<shell::testing::FakeApp>(shell::testing::make_fake_app(context));
    pending_ = std::make_shared<velto_desk::PendingUpdate>();
    // The fixture and the app share one object, so tests fill and read the very slot that the
    // tested code uses.
    handle().register_state(pending_);
    shell::WindowOptions options;
    options.label = "main";
    ASSERT_TRUE(handle().create_window(options).has_value());
  }
  // Both variables belong to the whole process and would otherwise reach the next test.
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("VELTO_DESK_UPDATE_URL");
    std::filesystem::remove_all(home_);
  }

  shell::AppHandle handle() const { return app_->handle(); }
  shell::testing::FakeBackend& backend() const { return *app_->backend; }
  // Replaces whatever is waiting, so a loop can call it again for each case. The package is just
  // three bytes.
  void put_waiting(std::string version) {
    std::lock_guard lock(pending_->mutex);
    pending_->slot = velto_desk::DownloadedUpdate{make_update(std::move(version)), {1, 2, 3}};
  }
  // Returns a copy made under the lock, which stays valid after the slot is emptied.
  std::optional<std::string> waiting_version() {
    std::lock_guard lock(pending_->mutex);
    if (!pending_->slot) return std::nullopt;
    return pending_->slot->update.version;
  }
  // The folder name must equal the identifier given to the app in SetUp.
  std::filesystem::path record_path() const {
    return home_ / "com.velto.desk" / "resume-after-update.json";
  }

  std::filesystem::path home_;
  std::unique_ptr<shell::testing::FakeApp> app_;
  std::shared_ptr<velto_desk::PendingUpdate> pending_;
};

}  // namespace update_test
