#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace gtk_test {

namespace {

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the
// root window; one that has gone may leave it behind.
void forget_window_manager() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XDeleteProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
  XCloseDisplay(display);
}

bool window_manager_present() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool present =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &items, &remaining, &data) == Success &&
      items == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return present;
}

}  // namespace

WindowManager::WindowManager() {
  forget_window_manager();
  gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"),
                   const_cast<gchar*>("--startup"), const_cast<gchar*>("true"), nullptr};
  // On a busy machine it is slow to come up (theme and fonts first), and now
  // and then its connection to the display fails at once: start it again.
  for (int attempt = 0; attempt < 8 && !running_; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (!g_spawn_async(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr)) {
      pid_ = 0;
      return;
    }
    for (int i = 0; i < 300 && !running_; ++i) {
      running_ = window_manager_present();
      if (running_) break;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        g_spawn_close_pid(pid_);
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

WindowManager::~WindowManager() {
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
  forget_window_manager();
}

}  // namespace gtk_test
