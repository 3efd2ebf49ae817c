// A transparent window lets what is behind the page show where the page
// draws nothing; an ordinary one shows the page's white.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <array>

#include "harness.h"

namespace gtk_test {
namespace {

using Rgb = std::array<int, 3>;

std::optional<Rgb> pixel_of_page(const std::string& title, int x, int y) {
  GtkWindow* window = find_gtk_window(title);
  if (window == nullptr) return std::nullopt;
  GtkWidget* page = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window))));
  gint wx = 0, wy = 0;
  if (page == nullptr ||
      !gtk_widget_translate_coordinates(page, GTK_WIDGET(window), x, y, &wx, &wy)) {
    return std::nullopt;
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), wx, wy, 1, 1);
  if (pixbuf == nullptr) return std::nullopt;
  const guchar* bytes = gdk_pixbuf_get_pixels(pixbuf);
  Rgb rgb{bytes[0], bytes[1], bytes[2]};
  g_object_unref(pixbuf);
  return rgb;
}

TEST(Transparency, WhereThePageDrawsNothingATransparentWindowShowsWhatIsBehindIt) {
  TestApp app("com.velto.test.Transparency");
  std::map<std::string, Rgb> empty_part;
  app.setup = [&](const shell::AppHandle& handle) {
    int x = 0;
    for (const std::string label : {"clear", "opaque"}) {
      auto options = app.window_options(label, "velto-local://localhost/transparency.html");
      options.inner_size = {400, 300};
      options.transparent = label == "clear";
      ASSERT_TRUE(handle.create_window(options));
      EXPECT_TRUE(
          handle.find_window(label)->send_window_command(shell::command::SetPosition{{x, 0}}));
      x += 600;
    }
  };
  // Sample once the page's red band is on screen in both windows.
  std::function<void()> sample = [&] {
    for (const std::string label : {"clear", "opaque"}) {
      auto band = pixel_of_page(label, 10, 10);
      if (!band || *band != Rgb{255, 0, 0})
        return (void)app.after(std::chrono::milliseconds(100), sample);
    }
    for (const std::string label : {"clear", "opaque"})
      empty_part[label] = *pixel_of_page(label, 10, 200);
    app.exit();
  };
  app.on_change = [&, started = false]() mutable {
    if (started || app.seen.bridge_calls.size() < 2) return;
    started = true;
    sample();
  };
  ASSERT_EQ(app.run(), 0);

  // Behind the page: the window's own (theme) background, here without a
  // compositor; with one, the desktop.
  EXPECT_EQ(empty_part["opaque"], (Rgb{255, 255, 255}));
  EXPECT_NE(empty_part["clear"], (Rgb{255, 255, 255}));
  EXPECT_NE(empty_part["clear"], (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace gtk_test
