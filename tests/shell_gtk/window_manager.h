// A real window manager (openbox) on the test display, for what only a
// window manager does: maximizing, minimizing, framing.
#pragma once

#include <glib.h>

namespace gtk_test {

class WindowManager {
 public:
  // Starts it and waits until it manages the screen.
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool running() const { return running_; }

 private:
  GPid pid_ = 0;
  bool running_ = false;
};

}  // namespace gtk_test
