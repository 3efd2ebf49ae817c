/*
 * Acts on windows from outside, through X11 messages and helper programs. Programs can be run in
 * two ways: run_program blocks until the program ends, while start_program returns and delivers
 * the result later through the GLib main loop. The second way is needed when the program waits for
 * something the calling thread must do. xdotool is built on the blocking one.
 */
#include "desktop_tools.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>

namespace gtk_test {

unsigned long x_window_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // A GtkWindow has no GdkWindow until it is realized, and then the result is 0.
  return surface != nullptr ? GDK_WINDOW_XID(surface) : 0;
}

void send_close_request(GtkWindow* window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = x_window_of(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, which is why the atom and the time go into data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server sends the event to the client that created the window,
  // here the application itself.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  // XSendEvent leaves the request in Xlib's output buffer; without the flush it might not go out
  // until later.
  XFlush(display);
}

bool run_program(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  // GLib wants a null-terminated array of non-const pointers. They point into argv, which outlives
  // the blocking call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = -1;
  gboolean started =
      g_spawn_sync(nullptr, args.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, output != nullptr ? &out : nullptr, nullptr, &status, nullptr);
  if (output != nullptr) *output = out != nullptr ? out : "";
  g_free(out);
  // If the program could not be started, status holds no wait status, so started is tested first.
  // A program ended by a signal counts as failed, like one with a non-zero status.
  return started && g_spawn_check_wait_status(status, nullptr);
}

namespace {

struct Started {
  std::function<void(bool, std::string)> done;
};

void on_communicated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the object allocated in start_program, so it is freed when this function returns.
  std::unique_ptr<Started> started(static_cast<Started*>(data));
  auto* process = G_SUBPROCESS(source);
  gchar* out = nullptr;
  // The exit status may be asked for only after a normal exit, so the order of these checks
  // matters.
  bool ok = g_subprocess_communicate_utf8_finish(process, result, &out, nullptr, nullptr) &&
            g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
  std::string output = out != nullptr ? out : "";
  g_free(out);
  // Gives back the reference that start_program got when it created the process.
  g_object_unref(process);
  started->done(ok, std::move(output));
}

}  // namespace

void start_program(const std::vector<std::string>& argv,
                   std::function<void(bool, std::string)> done) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GSubprocess* process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
  if (process == nullptr) {
    // If the start fails, done runs before start_program returns, so callers must be ready for an
    // immediate call.
    done(false, "");
    return;
  }
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, on_communicated,
                                      new Started{std::move(done)});
}

bool xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv);
}

}  // namespace gtk_test
