// The GTK 3 / WebKitGTK backend of the shell: one GtkApplication, one web
// context, and one GtkApplicationWindow with one web view per window label.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_memory.h"
#include "core/reload_throttle.h"
#include "gtk/gobject_ptr.h"
#include "gtk/schemes.h"
#include "shell/backend.h"

namespace shell::gtk {

class GtkBackend;

// The last pointer button pressed on a web view: what a move drag starts
// from.
struct PointerPress {
  guint button = 0;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
};

// One window and its web view. Lives from create_window until the
// GtkWindow's "destroy".
struct NativeWindow {
  GtkBackend* backend = nullptr;
  std::string label;
  WindowOptions options;
  GObjectPtr<GtkWidget> window;
  GObjectPtr<GtkWidget> web_view;
  std::optional<PointerPress> last_press;
  // What Moved, Resized and Focused last reported, so that each is sent
  // once per real change.
  std::optional<PhysicalPosition> reported_position;
  std::optional<PhysicalSize> reported_size;
  std::optional<bool> reported_focus;
  // The frame kept while the window is hidden.
  FrameMemory frame_memory;
  // Reloads after the web process ended, and the one put off, if any.
  ReloadThrottle reload_throttle;
  guint pending_reload = 0;

  NativeWindow() = default;
  ~NativeWindow() {
    if (pending_reload != 0) g_source_remove(pending_reload);
  }
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(web_view.get()); }
};

// The window's geometry as GTK reports it now (monitors.cpp).
WindowGeometry live_geometry(const NativeWindow& native);

class GtkBackend final : public Backend, public SchemeClient {
 public:
  GtkBackend();
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  // Backend
  int run(BackendHost& host, const Context& context) override;
  void exit(int exit_code) override;
  void post(std::function<void()> task) override;
  bool on_ui_thread() const override;
  Status create_window(const WindowOptions& options,
                       const std::vector<PageScript>& scripts) override;
  bool has_window(const std::string& label) const override;
  Status window_command(const std::string& label, const WindowCommand& command) override;
  Result<std::vector<Monitor>> available_monitors(const std::string& label) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<std::optional<Monitor>> primary_monitor(const std::string& label) override;
  Result<WindowGeometry> window_geometry(const std::string& label) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  void release_single_instance() override;

  // SchemeClient
  BackendHost* scheme_host() override { return host_; }
  std::optional<std::string> label_of(WebKitWebView* view) const override;

  // For the window's signal handlers (UI thread).
  BackendHost* host() const { return host_; }
  void deliver_window_event(const WindowEvent& event);
  void forget_window(NativeWindow& native);

 private:
  static void on_startup(GApplication* application, gpointer self);
  static void on_activate(GApplication* application, gpointer self);
  static void on_open(GApplication* application, GFile** files, gint n_files, const gchar* hint,
                      gpointer self);
  static void on_quit_action(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void on_close_window_action(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void on_minimize_action(GSimpleAction* action, GVariant* parameter, gpointer self);
  static gboolean on_quit_signal(gpointer self);

  void start_up();
  void add_window_action(const char* name, const char* detailed, const char* accel,
                         GCallback on_activate);
  GtkWindow* active_window() const;
  void end_loop(int exit_code);
  NativeWindow* find(const std::string& label) const;

  // Tasks queued for the UI thread hold this weakly: one still queued when
  // the backend is gone (the loop has ended) does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  BackendHost* host_ = nullptr;
  const Context* context_ = nullptr;
  std::atomic<std::thread::id> ui_thread_;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> web_context_;
  bool ready_ = false;
  bool holding_ = false;
  std::optional<int> exit_code_;
  std::vector<guint> signal_sources_;

  // Changed on the UI thread only, under the mutex; has_window reads it from
  // any thread.
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
};

}  // namespace shell::gtk
