/*
 * Builds a fake shell app with one window and sends it bridge calls as text, handing back the
 * answer for the tests to compare. A call passes from send, which writes the JSON body, through
 * send_body, which checks the shape of the answer, to send_raw, which drives the fake backend
 * until the callback has run. The default app uses the program's own table with plugins that
 * record into a shared list; the other constructor takes both from the test. Console origins come
 * from the build configuration.
 */
#include "bridge_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "access_control_table.h"
#include "core/app_core.h"
#include "velto_build_config.h"
#include "web/url.h"

namespace bridge_test {

namespace {

// An address that does not parse gives an empty string and no failure at this point.
std::string origin_of(std::string_view url) {
  auto parsed = web::Url::parse(url);
  return parsed ? parsed->origin() : std::string();
}

std::string hostname_of(std::string_view url) {
  auto parsed = web::Url::parse(url);
  return parsed ? parsed->hostname() : std::string();
}

shell::Context bridge_context(std::shared_ptr<const shell::AccessControlTable> table) {
  shell::Context context;
  context.config.identifier = std::string(velto_desk::build_config::APP_IDENTIFIER);
  context.package.name = "Velto Desk";
  // The tests compare the answer of "plugin:app|version" with this text, so it and the numeric
  // version below have to change together with them.
  context.package.version_text = "0.2.0";
  context.package.version = shell::SemVer{0, 2, 0, "", ""};
  context.access_control = std::move(table);
  return context;
}

}  // namespace

std::shared_ptr<const shell::AccessControlTable> program_table() {
  auto table = velto_desk::build_access_control_table();
  if (!table) {
    // Marks the test as failed without leaving it, since a fatal assertion cannot return a value.
    // The app is then built with a null table and admits nothing.
    ADD_FAILURE() << "the table did not build: " << table.error().message;
    return nullptr;
  }
  return *table;
}

namespace {

// Both plugins append to the same list, so it keeps the order of calls across them.
std::vector<std::unique_ptr<shell::Plugin>> echo_plugins(
    const std::shared_ptr<std::vector<shell::InvokeCall>>& calls) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<EchoPlugin>("notification", calls));
  plugins.push_back(std::make_unique<EchoPlugin>("opener", calls));
  return plugins;
}

}  // namespace

std::string production_origin() {
  return origin_of(velto_desk::build_config::PRODUCTION_CONSOLE_URL);
}
std::string development_origin() {
  return origin_of(velto_desk::build_config::DEVELOPMENT_CONSOLE_URL);
}
std::string production_hostname() {
  return hostname_of(velto_desk::build_config::PRODUCTION_CONSOLE_URL);
}
std::string development_hostname() {
  return hostname_of(velto_desk::build_config::DEVELOPMENT_CONSOLE_URL);
}

// Picks 8443, or 8444 when the origin already uses 8443, so the result always differs in port.
// Text that does not parse comes back unchanged.
std::string with_other_port(const std::string& origin) {
  auto url = web::Url::parse(origin);
  if (!url) return origin;
  auto port = url->port_number().value_or(443);
  url->set_port(std::to_string(port == 8443 ? 8444 : 8443));
  return url->origin();
}

bool EchoPlugin::invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) {
  // Has to be built before the call is moved into the list.
  std::string answer = call.plugin + "|" + call.command;
  calls_->push_back(std::move(call));
  respond(nlohmann::json(answer));
  return true;
}

// The list is read while app_ is being initialised, so calls_ has to be declared before app_.
BridgeApp::BridgeApp()
    : app_(shell::testing::make_fake_app(bridge_context(program_table()), echo_plugins(calls_))) {
  create_main_window();
}

BridgeApp::BridgeApp(std::shared_ptr<const shell::AccessControlTable> table,
                     std::vector<std::unique_ptr<shell::Plugin>> plugins)
    : app_(shell::testing::make_fake_app(bridge_context(std::move(table)), std::move(plugins))) {
  create_main_window();
}

// A separate void function, because a fatal assertion cannot be used in a constructor. When it
// fails, only this function is left and the constructor carries on.
void BridgeApp::create_main_window() {
  shell::WindowOptions options;
  options.label = "main";
  options.url = "https://console.velto.app/";
  ASSERT_TRUE(app_.handle().create_window(options).has_value());
}

std::string BridgeApp::send_raw(const std::string& body, const std::string& origin,
                                const std::string& window, const std::string& webview) {
  // Shared with the callback, so an answer that arrives after the wait has timed out still has a
  // live list to go to.
  auto answers = std::make_shared<std::vector<std::string>>();
  handle().core().on_bridge_request(shell::BridgeRequest{body, origin, window, webview},
                                    [answers](std::string text) { answers->push_back(text); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers->empty() && std::chrono::steady_clock::now() < deadline) {
    backend().drain();
    if (answers->empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Gives a wrongly sent second answer the chance to arrive before the count is checked.
  backend().drain();
  EXPECT_EQ(answers->size(), 1u) << "body " << body << " from " << origin;
  return answers->empty() ? std::string() : answers->front();
}

nlohmann::json BridgeApp::send_body(const std::string& body, const std::string& origin,
                                    const std::string& window, const std::string& webview) {
  auto text = send_raw(body, origin, window, webview);
  auto answer = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(answer.is_discarded()) << "not JSON: " << text;
  // Exactly one member is permitted: ok with a value of any type, null included, or error with a
  // string.
  EXPECT_TRUE(answer.is_object() && answer.size() == 1 &&
              (answer.contains("ok") || (answer.contains("error") && answer["error"].is_string())))
      << "not an answer: " << text;
  return answer;
}

nlohmann::json BridgeApp::send(const Call& call) {
  // A brace-initialised json is null; calls that give no args send {}.
  nlohmann::json body = {{"cmd", call.cmd},
                         {"args", call.args.is_null() ? nlohmann::json::object() : call.args}};
  // dump() throws on text that is not UTF-8, so tests with broken bytes pass their body to
  // send_body themselves.
  return send_body(body.dump(), call.origin, call.window, call.webview);
}

std::string not_allowed(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Only the window label is named; the web view patterns and the scope are left for the caller to
// set.
shell::AccessGrant local_grant_for_main() {
  shell::AccessGrant grant;
  grant.origin = shell::OriginRule::local();
  grant.windows.push_back(*web::Glob::parse("main"));
  return grant;
}

}  // namespace bridge_test
