// Website data (cookies, local storage) lives under the application's own
// XDG data folder, never in the engine's shared default place, and outlives
// the process, so a sign-in survives a restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "page_server.h"

namespace gtk_test {
namespace {

// Runs the application once on the storage page; what the page found.
nlohmann::json found_by_one_run(const std::string& id, const PageServer& server) {
  TestApp app(id);
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(handle.create_window(
        app.window_options("main", server.origin("localhost") + "/storage.html")));
  };
  nlohmann::json found;
  app.on_change = [&] {
    for (const auto& message : app.seen.messages()) {
      if (message.value("step", "") == "stored" && found.is_null()) {
        found = message["found"];
        app.exit();
      }
    }
  };
  EXPECT_EQ(app.run(), 0);
  return found;
}

TEST(WebsiteData, CookiesAndStorageOutliveTheRunInTheApplicationsDataFolder) {
  const std::string id = "com.velto.test.WebsiteData";
  const std::filesystem::path data_home = g_get_user_data_dir();
  PageServer server;
  ASSERT_NE(server.port(), 0);

  auto first = found_by_one_run(id, server);
  auto second = found_by_one_run(id, server);

  EXPECT_EQ(first, (nlohmann::json{{"cookie", ""}, {"stored", nullptr}}));
  EXPECT_EQ(second, (nlohmann::json{{"cookie", "session=kept"}, {"stored", "yes"}}));
  EXPECT_TRUE(std::filesystem::exists(data_home / id / "cookies.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(data_home / "webkitgtk"));
}

}  // namespace
}  // namespace gtk_test
