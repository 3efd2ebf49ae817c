/*
 * Pins the script text that carries a version into the page and the moments at which the window
 * receives it. The fake backend records each evaluated script as a pair of window label and text,
 * so the tests count and read those pairs instead of running a page.
 */
#include "announce.h"

#include "fixture.h"
#include "json_text.h"

namespace {

using update_test::UpdateFixture;

TEST(AnnouncementScript, VersionIsAJsonStringLiteral) {
  struct Case {
    std::string version;
    std::string literal;
  };
  const Case cases[] = {
      {"0.3.0", "\"0.3.0\""},
      {"0.3.0-beta.1+7", "\"0.3.0-beta.1+7\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\x7f/\xea\xb0\x80", "\"\x7f/\xea\xb0\x80\""},
      {"\xff", "\"\""},  // not UTF-8: the empty string literal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velto_desk::announcement_script(c.version),
              "window.__veltoDesktopUpdate={version:" + c.literal +
                  "};window.dispatchEvent(new Event('velto:desktop-update'));")
        << c.version;
  }
}

TEST_F(UpdateFixture, AnnouncesOnlyWhileAnUpdateWaits) {
  velto_desk::announce_pending_update(handle());
  EXPECT_TRUE(backend().evaluated.empty());
  put_waiting("0.3.0");
  velto_desk::announce_pending_update(handle());
  ASSERT_EQ(backend().evaluated.size(), 1u);
  EXPECT_EQ(backend().evaluated[0].first, "main");
  EXPECT_EQ(backend().evaluated[0].second, velto_desk::announcement_script("0.3.0"));
}

TEST_F(UpdateFixture, OnlyFinishedLoadsAnnounce) {
  put_waiting("0.3.0");
  auto window = *handle().find_window("main");
  velto_desk::on_main_page_loaded(handle(), window,
                                  {shell::PageLoadEvent::Kind::Started, "https://x/"});
  EXPECT_TRUE(backend().evaluated.empty());
  // The address differs from the first call's, yet the script is sent: the kind of event decides.
  velto_desk::on_main_page_loaded(handle(), window,
                                  {shell::PageLoadEvent::Kind::Finished, "https://other.example/"});
  EXPECT_EQ(backend().evaluated.size(), 1u);
}

// This app has neither the state nor a window, and the call must return quietly instead of ending
// the thread.
TEST(Announce, WithoutPendingStateOrWindowNothingHappens) {
  auto app = shell::testing::make_fake_app();
  velto_desk::announce_pending_update(app.handle());
  EXPECT_TRUE(app.backend->evaluated.empty());
}

}  // namespace
