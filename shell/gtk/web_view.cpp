#include "gtk/web_view.h"

#include <chrono>
#include <string>

#include "gtk/gobject_ptr.h"
#include "gtk/gtk_backend.h"
#include "shell/platform.h"

namespace shell::gtk {

namespace {

void add_page_scripts(WebKitUserContentManager* manager, const std::vector<PageScript>& scripts) {
  for (const auto& script : scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::AllFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                 : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    // The manager took its own reference when the script was added, so the one from the
    // constructor is dropped here.
    webkit_user_script_unref(user_script);
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  // WebKit also emits the started, redirected and committed stages, which are ignored here. A
  // failed load ends with the finished stage too, so the hook must not take it as proof of
  // success.
  if (load_event != WEBKIT_LOAD_FINISHED) return;
  auto& native = *static_cast<NativeWindow*>(data);
  if (!native.options.on_page_load) return;
  BackendHost* host = native.backend->host();
  if (host == nullptr) return;
  // The hook needs a WindowHandle, which can't be built without an application handle, so the load
  // goes unreported when the host has none.
  auto app = host->app_handle();
  if (!app) return;
  // WebKit may return null here, and building a std::string from null is undefined, hence the
  // fallback to empty text below.
  const char* uri = webkit_web_view_get_uri(view);
  native.options.on_page_load(WindowHandle(*app, native.label),
                              PageLoadEvent{PageLoadEvent::Kind::Finished, uri ? uri : ""});
}

gboolean reload_when_due(gpointer data) {
  auto& native = *static_cast<NativeWindow*>(data);
  native.pending_reload = 0;
  webkit_web_view_reload(native.view());
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  (void)reason;
  auto& native = *static_cast<NativeWindow*>(data);
  // A reload is already due; it loads whatever the view shows then.
  if (native.pending_reload != 0) return;
  // A crashed or killed page would leave an empty window; load it again,
  // but not without pause when it keeps ending its process.
  auto delay = native.reload_throttle.on_process_lost(ReloadThrottle::Clock::now());
  if (delay <= ReloadThrottle::Clock::duration::zero()) {
    webkit_web_view_reload(view);
    return;
  }
  auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
  print_diagnostic("[shell] the web process of window \"" + native.label +
                   "\" keeps ending: its page was loaded again " +
                   std::to_string(ReloadThrottle::RELOAD_LIMIT) +
                   " times within a minute, the next time in " + std::to_string(seconds) + " s");
  auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  native.pending_reload = g_timeout_add(static_cast<guint>(milliseconds), reload_when_due, &native);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  (void)view;
  (void)operation;
  (void)data;
  return TRUE;  // handled: the page's print request shows no dialog
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  (void)widget;
  auto& native = *static_cast<NativeWindow*>(data);
  // Each press replaces the one before. The root coordinates are relative to the screen rather
  // than the view, which is the form GTK's move and resize drags take, together with the button
  // and time.
  native.last_press = PointerPress{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets the press
}

}  // namespace

GtkWidget* make_web_view(WebKitWebContext* context, const WindowOptions& options,
                         const std::vector<PageScript>& scripts) {
  auto manager = adopt(webkit_user_content_manager_new());
  add_page_scripts(manager.get(), scripts);

  auto settings = adopt(webkit_settings_new());
  if (!options.user_agent.empty()) {
    webkit_settings_set_user_agent(settings.get(), options.user_agent.c_str());
  }
  // Every request for a new window reaches the window's new-window hook,
  // which decides it; the engine's own pop-up blocker does not stand first.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);

  // Created through g_object_new because the context and content manager can be set only at
  // construction. The view keeps its own references to the manager and settings, so the local ones
  // may go. The result is a floating reference that the caller must take over.
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", manager.get(), "settings", settings.get(),
                                 nullptr));
}

void connect_web_view(NativeWindow& native) {
  GtkWidget* view = native.web_view.get();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &native);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &native);
  g_signal_connect(view, "print", G_CALLBACK(on_print), &native);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &native);
}

}  // namespace shell::gtk
