/*
 * Checks the plugin command that opens an address in the system browser, and then the open
 * function on its own. A helper builds the call with its allow and deny scopes, invokes the plugin
 * and waits for the reply, so a case reads as one request and one answer. A recording opener
 * placed first on PATH takes the calls meant for xdg-open. Its record shows whether a program was
 * started at all, which the reply alone would not prove.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "shell/plugins/opener.h"
#include "test_support.h"

namespace {

// The opener's global scope as the application's table grants it.
std::vector<nlohmann::json> granted_scope() {
  return {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
}

class OpenerPluginTest : public testing::Test {
 protected:
  // Invokes "open_url" and waits for its one answer.
  shell::InvokeReply open(nlohmann::json args, std::vector<nlohmann::json> allow = granted_scope(),
                          std::vector<nlohmann::json> deny = {}) {
    // The plugin is called directly, so the names, labels and scopes of the call are filled in by
    // hand.
    shell::InvokeCall call;
    call.command_key = "plugin:opener|open_url";
    call.plugin = "opener";
    call.command = "open_url";
    call.args = std::move(args);
    call.window_label = "main";
    call.webview_label = "main";
    call.scope_allow = std::move(allow);
    call.scope_deny = std::move(deny);
    // Shared with the callback, because after a timeout this function returns while the callback
    // may still run.
    auto answer = std::make_shared<std::promise<shell::InvokeReply>>();
    auto future = answer->get_future();
    auto calls = std::make_shared<int>(0);
    bool known = plugin_->invoke(app_.handle(), std::move(call), [answer, calls](auto reply) {
      // Setting a promise twice throws, so only the first answer is stored.
      if (++*calls == 1) answer->set_value(std::move(reply));
    });
    EXPECT_TRUE(known);
    // The limit turns an answer that never comes into a failure after 30 seconds instead of a hung
    // run.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // The error returned below would satisfy a case that expects a refusal, so the timeout has
      // to be recorded as a failure separately.
      ADD_FAILURE() << "no answer";
      return std::unexpected(std::string("no answer"));
    }
    return future.get();
  }

  // Declared first, so PATH leads to the recording opener before the application and plugin exist
  // and until both are gone.
  velto_test::StandInOpener opener_;
  shell::testing::FakeApp app_ = velto_test::make_app();
  std::unique_ptr<shell::Plugin> plugin_ = shell::opener_plugin();
};

TEST_F(OpenerPluginTest, AdmittedAddressesAreOpenedAndAnswerNull) {
  const char* admitted[] = {
      "https://elsewhere.example/a/b?c=d#e",
      "https://x",
      "http://elsewhere.example:8080/",
      "mailto:someone@example.com?subject=Hi",
      "tel:+82-2-555-0100",
  };
  for (const char* url : admitted) {
    auto reply = open({{"url", url}});
    ASSERT_TRUE(reply) << url << ": " << reply.error();
    EXPECT_EQ(*reply, nlohmann::json(nullptr));
  }
  auto calls = opener_.calls();
  ASSERT_EQ(calls.size(), std::size(admitted));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].size(), 1u);
    EXPECT_EQ(calls[i][0], web::Url::parse(admitted[i])->href());
  }
}

TEST_F(OpenerPluginTest, AddressesOutsideTheScopeAreRefusedWithTheUrl) {
  for (const char* url : {
           "file:///etc/passwd",
           "javascript:alert(1)",
           "veltodesk://auth?error=x",
           "HTTPS://elsewhere.example/",
           "Mailto:someone@example.com",
           "data:text/html,hi",
           "ftp://elsewhere.example/",
           " https://elsewhere.example/",
           "-https://x",
           "",
       }) {
    auto reply = open({{"url", url}});
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error(), std::string("Not allowed to open url ") + url);
  }
  EXPECT_TRUE(opener_.calls().empty());
}

TEST_F(OpenerPluginTest, NamingAProgramIsRefused) {
  // The address alone would be admitted, so the refusal comes from "with".
  auto reply = open({{"url", "https://elsewhere.example/"}, {"with", "firefox"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Not allowed to open url https://elsewhere.example/ with firefox");
  reply = open({{"url", "file:///x"}, {"with", "sh -c id"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Not allowed to open url file:///x with sh -c id");
  EXPECT_TRUE(opener_.calls().empty());
}

TEST_F(OpenerPluginTest, DenyValuesWinAndAnEmptyScopeAdmitsNothing) {
  auto denied = open({{"url", "https://blocked.example/x"}}, granted_scope(),
                     {{{"url", "https://blocked.example/*"}}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Not allowed to open url https://blocked.example/x");
  auto nothing = open({{"url", "https://elsewhere.example/"}}, {});
  ASSERT_FALSE(nothing);
  // Values without a usable pattern admit nothing either.
  auto malformed = open({{"url", "https://elsewhere.example/"}},
                        {nlohmann::json("https://*"), {{"url", 5}}, {{"path", "*"}}});
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(opener_.calls().empty());
}

TEST_F(OpenerPluginTest, PatternsMatchTheWholeUrlCaseSensitively) {
  // A star also runs across slashes and the query, so "a/b/c?q=1" fits. A question mark stands for
  // one character: "pa?e" fits "page", but "pages" has a letter left over.
  std::vector<nlohmann::json> allow = {{{"url", "https://docs.example/*"}},
                                       {{"url", "https://one.example/pa?e"}}};
  EXPECT_TRUE(open({{"url", "https://docs.example/a/b/c?q=1"}}, allow));
  EXPECT_TRUE(open({{"url", "https://one.example/page"}}, allow));
  EXPECT_FALSE(open({{"url", "https://one.example/pages"}}, allow));
  // The pattern has a slash right after "docs.example", so a longer host name does not fit.
  EXPECT_FALSE(open({{"url", "https://docs.example.evil/x"}}, allow));
  EXPECT_FALSE(open({{"url", "https://DOCS.example/x"}}, allow));
  EXPECT_FALSE(open({{"url", "xhttps://docs.example/x"}}, allow));
}

TEST_F(OpenerPluginTest, HandlerFailureIsTheAnswer) {
  // This opener goes in front of the fixture's on PATH and takes the call; destroyed before it, it
  // puts the fixture's PATH back.
  velto_test::StandInOpener failing(3);
  auto reply = open({{"url", "https://elsewhere.example/"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "xdg-open exited with status 3");
  EXPECT_EQ(failing.calls().size(), 1u);
}

TEST_F(OpenerPluginTest, BadArgumentsAreRefused) {
  // In turn: no url, a number, null, and a good url with a "with" of the wrong type. The error
  // text is left open.
  for (const auto& args :
       {nlohmann::json::object(), nlohmann::json{{"url", 1}}, nlohmann::json{{"url", nullptr}},
        nlohmann::json{{"url", "https://x/"}, {"with", 1}}}) {
    auto reply = open(args);
    EXPECT_FALSE(reply) << args.dump();
  }
  EXPECT_TRUE(opener_.calls().empty());
}

TEST_F(OpenerPluginTest, OnlyOpenUrlIsACommandOfThePlugin) {
  EXPECT_EQ(plugin_->name(), "opener");
  for (const char* command : {"open_path", "reveal_item_in_dir", "Open_url", ""}) {
    shell::InvokeCall call;
    call.plugin = "opener";
    call.command = command;
    call.args = {{"url", "https://x/"}};
    call.scope_allow = granted_scope();
    // An unknown command is reported by the return value alone, so the callback must not run. The
    // scope would admit the address, which leaves the command name as the reason.
    EXPECT_FALSE(plugin_->invoke(app_.handle(), call, [](auto) { ADD_FAILURE(); })) << command;
  }
}

TEST_F(OpenerPluginTest, ClickHandlerRunsInEveryFrame) {
  auto scripts = plugin_->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].frames, shell::ScriptFrames::AllFrames);
  // The script has to name the command by the same key that the calls above use.
  EXPECT_NE(scripts[0].source.find("plugin:opener|open_url"), std::string::npos);
}

// The open operation itself: no shell between the program and the handler.
TEST(OpenInSystemBrowser, HandsTheSerialisedUrlOverAsOneArgument) {
  velto_test::StandInOpener opener;
  // Spaces, quotes, backticks, a semicolon and a pipe would be split or run by a shell. Parsing
  // escapes some of them, so the argument is compared with href().
  const char* url = "https://x.example/a b/;$(touch pwned)`id`?q='1'&r=\"2\"#|x";
  ASSERT_TRUE(shell::open_in_system_browser(url));
  auto calls = opener.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{web::Url::parse(url)->href()});
  // Had a shell run the substitution, this file would now be in the working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenInSystemBrowser, RefusesWhatCouldReadAsAnOptionOrIsNotAUrl) {
  velto_test::StandInOpener opener;
  // None of these is an absolute URL. A scheme starts with a letter, so a text with a leading dash
  // cannot parse as one.
  for (const char* url : {"--help", "-x", "--manual", "relative/path", "", "//x.example/"}) {
    EXPECT_FALSE(shell::open_in_system_browser(url)) << url;
  }
  EXPECT_TRUE(opener.calls().empty());
}

TEST(OpenInSystemBrowser, MissingHandlerIsAnError) {
  velto_test::StandInOpener opener;
  // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be found
  // either.
  velto_test::ScopedEnv path("PATH", (opener.dir() / "nothing-here").string());
  auto status = shell::open_in_system_browser("https://x.example/");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("xdg-open"), std::string::npos);
}

}  // namespace
