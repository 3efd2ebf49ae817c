// Random bodies, origins and windows through the bridge of a fake
// application with the program's table: every call must get exactly one
// answer, and that answer must be a JSON object with "ok" or "error".
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "access_control_table.h"
#include "core/app_core.h"
#include "shell/backend.h"
#include "shell/testing/fake_backend.h"

namespace {

// Answers a command with its own arguments and allow scope. For "unknown" it returns false without
// responding, so the exactly-one-answer check also covers a call its plugin declined.
class EchoPlugin : public shell::Plugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) override {
    if (call.command == "unknown") return false;
    respond(nlohmann::json{{"args", call.args}, {"allow", call.scope_allow}});
    return true;
  }

 private:
  std::string name_;
};

struct Harness {
  shell::testing::FakeApp app;
};

// Built on the first input and reused for the rest of the process. The object is never deleted, so
// no teardown runs at exit.
Harness& harness() {
  static Harness* instance = [] {
    // The badge command must fail fast instead of finding a real bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    shell::Context context;
    context.config.identifier = "com.velto.desk";
    context.package.version_text = "0.2.0";
    auto table = velto_desk::build_access_control_table();
    // A failure during set-up aborts at once, since no input could be tested meaningfully without
    // the table.
    if (!table) std::abort();
    context.access_control = *table;
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<EchoPlugin>("notification"));
    plugins.push_back(std::make_unique<EchoPlugin>("opener"));
    auto* made = new Harness{shell::testing::make_fake_app(std::move(context), std::move(plugins))};
    shell::WindowOptions options;
    options.label = "main";
    options.url = "https://console.velto.app/";
    // Creates the one window that WINDOWS names correctly; "other" and the empty label match no
    // window made here.
    if (!made->app.handle().create_window(options)) std::abort();
    return made;
  }();
  return *instance;
}

// The first input byte indexes this list, so inserting or reordering entries changes what saved
// inputs mean.
const char* const ORIGINS[] = {
    "velto-local://localhost",
    "https://console.velto.app",
    "https://console.dev.velto.app",
    "http://console.velto.app",
    "https://console.velto.app:8443",
    "null",
    "",
};
const char* const WINDOWS[] = {"main", "other", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the origin and the window, so shorter inputs have nothing to test.
  if (size < 2) return 0;
  auto& app = harness().app;
  const std::uint8_t origin_choice = data[0];
  const std::uint8_t window_choice = data[1];
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);

  std::string origin;
  constexpr std::size_t ORIGIN_COUNT = sizeof(ORIGINS) / sizeof(ORIGINS[0]);
  // Values 0 to 6 pick a listed origin; 7 to 255 take the origin from the input.
  if (origin_choice < ORIGIN_COUNT) {
    origin = ORIGINS[origin_choice];
  } else {
    // A made-up origin: the text up to the first line feed.
    auto end = rest.find('\n');
    // Without a line feed the whole text becomes the origin and the body is empty.
    origin = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  }
  std::string body = rest;
  // The top bit chooses the wrapped body and the low seven bits the window: 0x81 wraps the text
  // and selects index 1, "other". The replace handler matters because dump() would otherwise throw
  // on bytes that are not UTF-8.
  if (window_choice & 0x80) {
    // Reach past the reader more often: the rest as the command key.
    body = nlohmann::json{{"cmd", rest}, {"args", nlohmann::json::object()}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string window = WINDOWS[(window_choice & 0x7f) % (sizeof(WINDOWS) / sizeof(WINDOWS[0]))];

  // Shared with the callback, so the list still exists if an answer arrives after this function
  // has returned.
  auto answers = std::make_shared<std::vector<std::string>>();
  app.handle().core().on_bridge_request(shell::BridgeRequest{body, origin, window, window},
                                        [answers](std::string text) { answers->push_back(text); });
  // The deadline turns a call that is never answered into an abort below instead of an endless
  // wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answers->empty() && std::chrono::steady_clock::now() < deadline) {
    app.backend->drain();
    if (answers->empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // Drains once more after the first answer, so a second one still queued is counted too.
  app.backend->drain();
  if (answers->size() != 1) std::abort();
  auto answer = nlohmann::json::parse(answers->front(), nullptr, false);
  // Exactly one key is allowed, so an answer holding both "ok" and "error" fails as well.
  if (answer.is_discarded() || !answer.is_object() || answer.size() != 1) std::abort();
  if (!answer.contains("ok") && !(answer.contains("error") && answer["error"].is_string())) {
    std::abort();
  }
  {
    // The application outlives this input, so its recorded commands are cleared to keep them from
    // piling up.
    std::lock_guard lock(app.backend->mutex());
    app.backend->commands.clear();
  }
  return 0;
}
