// What an admitted call reaches: the shell's own commands, plugins, the
// arguments and scope values they are given, and the texts for what is
// not there.
#include <gtest/gtest.h>

#include <functional>

#include "bridge_fixture.h"
#include "shell/backend.h"

namespace bridge_test {
namespace {

using Handler = std::function<bool(shell::InvokeCall, shell::Responder)>;

// A plugin whose name and behaviour both come from the test, so that lookup by plugin name can be
// exercised.
class ScriptedPlugin : public shell::Plugin {
 public:
  ScriptedPlugin(std::string name, Handler handler)
      : name_(std::move(name)), handler_(std::move(handler)) {}
  std::string_view name() const override { return name_; }
  bool invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) override {
    return handler_(std::move(call), std::move(respond));
  }

 private:
  std::string name_;
  Handler handler_;
};

// The pattern has to be a valid one, as the parse result is used without a check. The grant names
// window "main" but does not admit local content.
shell::AccessGrant remote_grant_for_main(const std::string& pattern) {
  shell::AccessGrant grant;
  grant.origin = shell::OriginRule::remote(*web::UrlPattern::create(pattern), pattern);
  grant.windows.push_back(*web::Glob::parse("main"));
  return grant;
}

// A table that grants each key to local content in window "main".
std::shared_ptr<shell::AccessControlTable> local_table(const std::vector<std::string>& keys) {
  auto table = std::make_shared<shell::AccessControlTable>();
  for (const auto& key : keys) table->allowed[key] = {local_grant_for_main()};
  return table;
}

// Filled by push_back because a unique_ptr cannot be copied out of a braced list.
std::vector<std::unique_ptr<shell::Plugin>> one_plugin(std::string name, Handler handler) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<ScriptedPlugin>(std::move(name), std::move(handler)));
  return plugins;
}

// Keeps every call the plugin sees and answers with its command name.
Handler recording(std::vector<shell::InvokeCall>* calls) {
  // The command name is read for the answer before the call is moved into the list; the other
  // order would read a moved-from string. The list is held by pointer and must outlive the app, so
  // tests declare it first.
  return [calls](shell::InvokeCall call, shell::Responder respond) {
    respond(nlohmann::json(call.command));
    calls->push_back(std::move(call));
    return true;
  };
}

const std::string LOCAL = shell::LOCAL_CONTENT_ORIGIN;

// A scope value: an object with one member.
nlohmann::json value(const std::string& name, nlohmann::json member) {
  // Starts from an explicit object, because with nested braces the JSON library chooses between
  // array and object by the shape of the list.
  auto object = nlohmann::json::object();
  object[name] = std::move(member);
  return object;
}

// Three window keys give three recorded commands in sending order. Both maximize keys map to
// ToggleMaximize, hence its two entries, while the version call leaves no window command behind.
// Commands without a result answer with ok set to null.
TEST(BridgeDispatch, ShellCommandsActOnTheCallingWindow) {
  BridgeApp app;
  EXPECT_EQ(app.send({production_origin(), "plugin:app|version"}),
            nlohmann::json({{"ok", "0.2.0"}}));
  for (const std::string key : {"plugin:window|start_dragging", "plugin:window|toggle_maximize",
                                "plugin:window|internal_toggle_maximize"}) {
    EXPECT_EQ(app.send({production_origin(), key}), nlohmann::json({{"ok", nullptr}})) << key;
  }
  EXPECT_EQ(app.backend().commands_for("main"),
            (std::vector<shell::WindowCommand>{shell::command::StartDragging{},
                                               shell::command::ToggleMaximize{},
                                               shell::command::ToggleMaximize{}}));
}

TEST(BridgeDispatch, AWindowCommandForAMissingWindowFails) {
  auto table = std::make_shared<shell::AccessControlTable>();
  auto grant = local_grant_for_main();
  // Replaces the pattern "main" with one that matches every label. Otherwise the table would
  // refuse window "gone", and the test would never get as far as the failing window lookup.
  grant.windows = {*web::Glob::parse("*")};
  table->allowed["plugin:window|start_dragging"] = {grant};
  BridgeApp app(table, {});
  auto answer = app.send({LOCAL, "plugin:window|start_dragging", {}, "gone", "gone"});
  ASSERT_TRUE(answer.contains("error"));
  EXPECT_TRUE(app.backend().commands_for("gone").empty());
}

// All four keys are granted, so these errors arise after admission. The first two name commands
// the shell's own window and app parts do not have, the third names a plugin that is not
// registered, and the fourth reaches a plugin that returns false without responding.
TEST(BridgeDispatch, WhatIsNotThereIsNamed) {
  auto table = local_table(
      {"plugin:window|minimize", "plugin:app|name", "plugin:missing|run", "plugin:known|unknown"});
  BridgeApp app(table,
                one_plugin("known", [](shell::InvokeCall, shell::Responder) { return false; }));
  EXPECT_EQ(app.send({LOCAL, "plugin:window|minimize"}),
            nlohmann::json({{"error", "Command minimize not found"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:app|name"}),
            nlohmann::json({{"error", "Command name not found"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:missing|run"}),
            nlohmann::json({{"error", "plugin missing not found"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:known|unknown"}),
            nlohmann::json({{"error", "Command unknown not found"}}));
}

// "plugin:echo|a|b" gives plugin "echo" and command "a|b", since later bars belong to the command.
// With no bar, or with nothing after it, the command is empty. The table still compares the whole
// key, so each of the three spellings needs its own grant.
TEST(BridgeDispatch, TheKeyIsSplitAtTheFirstBar) {
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(local_table({"plugin:echo", "plugin:echo|a|b", "plugin:echo|"}),
                one_plugin("echo", recording(&calls)));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo"}), nlohmann::json({{"ok", ""}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|a|b"}), nlohmann::json({{"ok", "a|b"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|"}), nlohmann::json({{"ok", ""}}));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].command_key, "plugin:echo|a|b");
  EXPECT_EQ(calls[1].plugin, "echo");
}

TEST(BridgeDispatch, ArgumentsAndLabelsReachThePlugin) {
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(local_table({"plugin:echo|run"}), one_plugin("echo", recording(&calls)));
  nlohmann::json args = {{"url", "https://example.com/?q=1"}, {"n", {1, 2}}};
  app.send({LOCAL, "plugin:echo|run", args});
  // Sent as a raw body because send() would fill in an empty object itself; here the bridge has to
  // supply it.
  app.send_body(R"({"cmd":"plugin:echo|run"})", LOCAL);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, args);
  EXPECT_EQ(calls[0].window_label, "main");
  EXPECT_EQ(calls[0].webview_label, "main");
  EXPECT_EQ(calls[1].args, nlohmann::json::object());
}

// Every grant that admits the call adds its scope, not just the first. Grants 7 and 8 give allow
// values a and b in grant order, then the plugin's global g follows; the deny side is x, then y.
// The unscoped grant adds nothing, and the values stored for plugin "other" stay out.
TEST(BridgeDispatch, ScopeValuesComeFromTheAdmittingGrantsThenThePlugin) {
  auto table = std::make_shared<shell::AccessControlTable>();
  auto first = local_grant_for_main();
  // A scope is a number that selects an entry of command_scopes, where the first list holds allow
  // values and the second deny values.
  first.scope = 7;
  auto second = local_grant_for_main();
  second.scope = 8;
  // Does not admit a local call, so its scope stays out.
  auto remote = remote_grant_for_main("https://example.com/*");
  remote.scope = 9;
  auto unscoped = local_grant_for_main();
  table->allowed["plugin:echo|run"] = {first, remote, unscoped, second};
  table->command_scopes[7] = {{value("a", 1)}, {value("x", 1)}};
  table->command_scopes[8] = {{value("b", 2)}, {}};
  table->command_scopes[9] = {{value("c", 3)}, {value("z", 3)}};
  table->global_scopes["echo"] = {{value("g", 0)}, {value("y", 0)}};
  table->global_scopes["other"] = {{value("o", 0)}, {}};
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(table, one_plugin("echo", recording(&calls)));
  app.send({LOCAL, "plugin:echo|run"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].scope_allow,
            (std::vector<nlohmann::json>{value("a", 1), value("b", 2), value("g", 0)}));
  EXPECT_EQ(calls[0].scope_deny, (std::vector<nlohmann::json>{value("x", 1), value("y", 0)}));
}

TEST(BridgeDispatch, TheOpenerReadsItsGlobalScope) {
  // The opener here is an EchoPlugin, so the call is recorded with its scope values and no address
  // is opened.
  BridgeApp app;
  app.send({production_origin(), "plugin:opener|open_url", {{"url", "https://example.com"}}});
  ASSERT_EQ(app.calls().size(), 1u);
  EXPECT_EQ(app.calls()[0].scope_allow,
            (std::vector<nlohmann::json>{value("url", "mailto:*"), value("url", "tel:*"),
                                         value("url", "http://*"), value("url", "https://*")}));
  EXPECT_TRUE(app.calls()[0].scope_deny.empty());
  // Other plugins get no opener values.
  app.send({production_origin(), "plugin:notification|get_active"});
  ASSERT_EQ(app.calls().size(), 2u);
  EXPECT_TRUE(app.calls()[1].scope_allow.empty());
}

// Both keys are allowed locally. "run" is also denied for local content and is refused; the denial
// of "other" covers only a remote origin, so a local call still passes.
TEST(BridgeDispatch, ADeniedGrantWinsWhenItsOriginMatches) {
  auto table = local_table({"plugin:echo|run", "plugin:echo|other"});
  table->denied["plugin:echo|run"] = {local_grant_for_main()};
  table->denied["plugin:echo|other"] = {remote_grant_for_main("https://example.com/*")};
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(table, one_plugin("echo", recording(&calls)));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|run"}),
            nlohmann::json({{"error", not_allowed("plugin:echo|run")}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|other"}), nlohmann::json({{"ok", "other"}}));
}

// One matching label is enough. "inner" admits the first call although window "main" does not fit
// "tool-?"; window "tool-1" admits the second although web view "other" fits nothing. In the
// third, "?" stands for exactly one character, so "tool-12" fails on both counts.
TEST(BridgeDispatch, WebViewPatternsAreTriedBeforeWindowPatterns) {
  auto table = std::make_shared<shell::AccessControlTable>();
  shell::AccessGrant grant;
  grant.origin = shell::OriginRule::local();
  grant.webviews.push_back(*web::Glob::parse("inner"));
  grant.windows.push_back(*web::Glob::parse("tool-?"));
  table->allowed["plugin:echo|run"] = {grant};
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(table, one_plugin("echo", recording(&calls)));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|run", {}, "main", "inner"}),
            nlohmann::json({{"ok", "run"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|run", {}, "tool-1", "other"}),
            nlohmann::json({{"ok", "run"}}));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|run", {}, "tool-12", "other"}),
            nlohmann::json({{"error", not_allowed("plugin:echo|run")}}));
}

// A null table refuses everything, including the shell's own version command, with the same text
// as a missing grant. The empty list shows that the plugin was not reached.
TEST(BridgeDispatch, WithoutATableNothingIsAdmitted) {
  std::vector<shell::InvokeCall> calls;
  BridgeApp app(nullptr, one_plugin("echo", recording(&calls)));
  EXPECT_EQ(app.send({LOCAL, "plugin:echo|run"}),
            nlohmann::json({{"error", not_allowed("plugin:echo|run")}}));
  EXPECT_EQ(app.send({production_origin(), "plugin:app|version"}),
            nlohmann::json({{"error", not_allowed("plugin:app|version")}}));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace bridge_test
