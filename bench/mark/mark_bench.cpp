// Measures the injected script's work per mutation batch: the same mutation
// loop runs in a page with the script and in one without, and the
// difference per batch is its cost.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "injected_script_js.h"
#include "mark_bench_page_js.h"

namespace {

// Lives on the stack of measure() and is handed to both callbacks as a plain pointer. It stays
// valid because measure() sits in g_main_loop_run() until on_script_done() quits the loop.
struct Run {
  GMainLoop* loop = nullptr;
  std::string result;
};

// Copies by explicit size, so the embedded bytes need no terminator; the returned string supplies
// one for the c_str() calls.
std::string embedded(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Success and failure both end in quitting the loop, because nothing else would let measure()
// return. A null value means the call failed, and the error text then becomes the result.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value != nullptr) {
    char* text = jsc_value_to_string(value);
    run->result = text;
    g_free(text);
    g_object_unref(value);
  } else {
    run->result = std::string("error: ") + (error ? error->message : "unknown");
    g_clear_error(&error);
  }
  g_main_loop_quit(run->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal fires for several stages of one load. The loop must start only once, against a
  // finished document.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Static, so the text is built once and serves both runs.
  static const std::string page =
      embedded(velto_embedded::mark_bench_page_js, velto_embedded::mark_bench_page_js_size);
  webkit_web_view_call_async_javascript_function(view, page.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, data);
}

std::string measure(bool with_script) {
  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script has to be registered before the page loads, since it is injected at document start.
  if (with_script) {
    std::string source =
        embedded(velto_embedded::injected_script_js, velto_embedded::injected_script_js_size);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Connected before the load begins, so the finished event cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><head></head><body><main id=content></main>"
                            "</body></html>",
                            "https://bench.invalid/");
  g_main_loop_run(run.loop);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_main_loop_unref(run.loop);
  return run.result;
}

// Returns the number after "name":, or -1 when the name is absent. The 3 skips two quotes and the
// colon: in {"ms":12.5} the match is at 1, so parsing starts at 1 + 2 + 3 = 6.
double field(const std::string& json, const char* name) {
  auto at = json.find(std::string("\"") + name + "\":");
  return at == std::string::npos ? -1 : std::stod(json.substr(at + std::strlen(name) + 3));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string without = measure(false);
  std::string with = measure(true);
  double batches = field(with, "batches");
  // With 30 ms against 10 ms over 1000 batches this gives 20 * 1000 / 1000 = 20 us. Dividing by
  // one batch count relies on both runs doing the same number.
  double per_batch_us = (field(with, "ms") - field(without, "ms")) * 1000.0 / batches;
  std::printf("without script: %s\nwith script:    %s\n", without.c_str(), with.c_str());
  std::printf("mark per mutation batch: %.2f us (goal <= 50 us)\n", per_batch_us);
  return 0;
}
