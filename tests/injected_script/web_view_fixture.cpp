/*
 * Loads a page into an off-screen WebKitGTK view with two user scripts added, runs a check script
 * in it and returns the outcome as JSON. PageRun::run builds the view and blocks in its own main
 * loop; the load signal starts the check, and either its completion or a timer stores the result
 * and quits the loop. These callbacks share one Run, which lives on the stack of PageRun::run.
 */
#include "web_view_fixture.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "injected_script_js.h"

namespace injected_test {

namespace {

// Records bridge calls the way the shell's command entry point receives them.
constexpr const char* ENTRY_POINT_STAND_IN =
    "window.__veltoDesk={calls:[],invoke:function(cmd,args){"
    "window.__veltoDesk.calls.push({cmd:cmd,args:args});return Promise.resolve(null);}};";

// result holds JSON text for success, script failure and timeout alike, so run has one thing to
// parse.
struct Run {
  GMainLoop* loop = nullptr;
  std::string check;
  std::string result;
  bool evaluated = false;
};

void on_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // No value means that the script failed. The message goes under "error", so a test finds its
  // expected keys missing and does not crash.
  if (value != nullptr) {
    char* text = jsc_value_to_json(value, 0);
    // A std::string cannot be built from a null pointer, so a null text becomes JSON null.
    run->result = text != nullptr ? text : "null";
    g_free(text);
    g_object_unref(value);
  } else {
    run->result = nlohmann::json{{"error", error ? error->message : "unknown"}}.dump();
    g_clear_error(&error);
  }
  g_main_loop_quit(run->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  // The signal fires for several stages of a load, and again for later loads; evaluated keeps the
  // check to one run.
  if (event != WEBKIT_LOAD_FINISHED || run->evaluated) return;
  run->evaluated = true;
  // The text is the body of an async function, which is why checks may use await and return. -1
  // means null-terminated, and the null world is the page's own, where window.__veltoDesk is
  // visible.
  webkit_web_view_call_async_javascript_function(view, run->check.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_done, run);
}

gboolean on_timeout(gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->result = R"({"error":"timed out"})";
  g_main_loop_quit(run->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

nlohmann::json PageRun::run(const std::string& html, const std::string& base_uri,
                            const std::string& check) {
  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.check = check;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string source(reinterpret_cast<const char*>(velto_embedded::injected_script_js),
                     velto_embedded::injected_script_js_size);
  // The recorder goes in first, so window.__veltoDesk exists by the time the injected script runs.
  for (const std::string& text : {std::string(ENTRY_POINT_STAND_IN), source}) {
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  guint timer = g_timeout_add_seconds(20, on_timeout, &run);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base_uri.c_str());
  g_main_loop_run(run.loop);
  g_source_remove(timer);
  g_signal_handler_disconnect(view, handler);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_main_loop_unref(run.loop);
  // With exceptions turned off, text that is not JSON gives a discarded value and no throw.
  return nlohmann::json::parse(run.result, nullptr, false);
}

}  // namespace injected_test
