/*
 * Runs page scripts in an offscreen WebKitGTK view and answers their bridge requests through a
 * fake application's core. The constructor creates window "main", registers the bridge scheme and
 * copies that window's scripts into a content manager shared by later views. Each run loads one
 * page, evaluates a check in it and spins a main loop until a callback stores JSON text. Meanwhile
 * bridge requests go to the core, and a timer drains the fake backend so that queued answers reach
 * the page.
 */
#include "page_fixture.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "access_control_table.h"
#include "bridge/bridge.h"
#include "core/app_core.h"
#include "shell/backend.h"

namespace bridge_page_test {

namespace {

shell::Context page_context() {
  shell::Context context;
  context.config.identifier = "com.velto.desk";
  context.package.name = "Velto Desk";
  context.package.version_text = "0.2.0";
  auto table = velto_desk::build_access_control_table();
  if (table) context.access_control = *table;
  return context;
}

// Reads until a chunk comes back short, since g_input_stream_read_all fills the buffer unless the
// stream ends. A body of 5000 bytes takes two reads, 4096 and 904; one of exactly 4096 needs a
// second read of 0 bytes to end. A request without a body gives an empty string.
std::string request_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char chunk[4096];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) break;
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  g_object_unref(stream);
  return body;
}

std::string request_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin ? origin : "";
}

// The page's origin is not the bridge scheme's, so the engine hands over the answer only when the
// allow-origin header admits that page; the request's own origin is echoed for this.
void finish(WebKitURISchemeRequest* request, const std::string& origin, const std::string& body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Each layer holds its own reference: the stream keeps the bytes and the response keeps the
  // stream, so the local ones can go at once. The response takes over the headers, which is why
  // they are not freed here.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              origin.empty() ? "null" : origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// State of one BridgePage::run call, handed as user data to the load, result and timeout
// callbacks. Whichever callback ends the loop first leaves JSON text in result.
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
  if (value != nullptr) {
    char* text = jsc_value_to_json(value, 0);
    // A value with no JSON form gives a null text, which is stored as JSON null so that the later
    // parse still succeeds.
    run->result = text != nullptr ? text : "null";
    g_free(text);
    g_object_unref(value);
  } else {
    // Building the object through the JSON library escapes quotes in the engine's message.
    run->result = nlohmann::json{{"error", error ? error->message : "unknown"}}.dump();
    g_clear_error(&error);
  }
  g_main_loop_quit(run->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  // The signal also fires for earlier load stages and again on any later navigation; the flag
  // keeps the check to a single evaluation.
  if (event != WEBKIT_LOAD_FINISHED || run->evaluated) return;
  run->evaluated = true;
  // The length -1 marks a null-terminated script, and the null world name selects the page's own
  // world, so the check sees the globals that page scripts define.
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

// The scheme handler and the drain timer keep this object's address, so it must stay in place on
// the heap while they are registered. The WebKit pointers are owned and released by ~BridgePage.
struct BridgePage::Impl {
  shell::testing::FakeApp app;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  guint drain_source = 0;

  static void handle_call(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string origin = request_origin(request);
    // The answer may arrive after this handler returns, so the request is kept alive until the
    // responder has finished it.
    g_object_ref(request);
    // The frame's origin as the engine reported it, as the backend passes it.
    self->app.handle().core().on_bridge_request(
        shell::BridgeRequest{request_body(request), origin, "main", "main"},
        [request, origin](std::string answer) {
          finish(request, origin, answer);
          g_object_unref(request);
        });
  }
};

BridgePage::BridgePage(std::vector<std::unique_ptr<shell::Plugin>> plugins)
    : impl_(std::make_unique<Impl>(
          Impl{shell::testing::make_fake_app(page_context(), std::move(plugins))})) {
  shell::WindowOptions options;
  options.label = "main";
  options.url = "https://console.velto.app/";
  (void)impl_->app.handle().create_window(options);

  impl_->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(impl_->context, shell::BRIDGE_SCHEME, Impl::handle_call,
                                         impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  // Marking the scheme secure keeps https pages from blocking it as mixed content; marking it
  // CORS-enabled lets them send cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, shell::BRIDGE_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, shell::BRIDGE_SCHEME);

  // The scripts exactly as the core hands them to the backend for a window.
  impl_->content = webkit_user_content_manager_new();
  // The create_window call above must come first, because its record in the fake backend is where
  // the scripts come from.
  const auto& created = impl_->app.backend->created.front();
  for (const auto& script : created.scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == shell::ScriptFrames::AllFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                        : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl_->content, user_script);
    webkit_user_script_unref(user_script);
  }
  // Answers from other threads wait in the fake backend's queue.
  impl_->drain_source = g_timeout_add(
      2,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->app.backend->drain();
        return G_SOURCE_CONTINUE;
      },
      impl_.get());
}

BridgePage::~BridgePage() {
  // The timer goes first because its callback dereferences Impl.
  g_source_remove(impl_->drain_source);
  g_object_unref(impl_->content);
  g_object_unref(impl_->context);
}

nlohmann::json BridgePage::run(const std::string& html, const std::string& base_uri,
                               const std::string& check) {
  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.check = check;
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                            "user-content-manager", impl_->content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // The handler and timer are attached before loading starts, so the finished event cannot be
  // missed.
  gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  guint timer = g_timeout_add_seconds(20, on_timeout, &run);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base_uri.c_str());
  g_main_loop_run(run.loop);
  g_source_remove(timer);
  g_signal_handler_disconnect(view, handler);
  gtk_widget_destroy(window);
  g_main_loop_unref(run.loop);
  // Delivers what is still queued once the loop, and with it the drain timer, has stopped.
  impl_->app.backend->drain();
  // With exceptions off, text that is not JSON yields a discarded value instead of a throw.
  return nlohmann::json::parse(run.result, nullptr, false);
}

std::vector<shell::WindowCommand> BridgePage::window_commands() {
  impl_->app.backend->drain();
  return impl_->app.backend->commands_for("main");
}

RecordingPlugin::RecordingPlugin(std::string name, std::vector<shell::PageScript> scripts,
                                 std::shared_ptr<std::vector<shell::InvokeCall>> calls)
    : name_(std::move(name)), scripts_(std::move(scripts)), calls_(std::move(calls)) {}

bool RecordingPlugin::invoke(const shell::AppHandle&, shell::InvokeCall call,
                             shell::Responder respond) {
  // Copied first, because the call is moved into the shared list before its command is compared.
  auto command = call.command;
  calls_->push_back(std::move(call));
  if (command == "is_permission_granted") {
    respond(nlohmann::json(true));
  } else if (command == "request_permission") {
    respond(nlohmann::json("granted"));
  } else {
    respond(nlohmann::json(nullptr));
  }
  return true;
}

}  // namespace bridge_page_test
