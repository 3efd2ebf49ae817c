// How calls are read and answered: strict JSON in, one JSON answer out,
// whatever the command does.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/answer.h"
#include "bridge_fixture.h"
#include "core/app_core.h"
#include "shell/backend.h"

namespace bridge_test {
namespace {

// Calls have to come from this origin, because the table built by app_with grants nothing to a
// remote one.
const std::string LOCAL = shell::LOCAL_CONTENT_ORIGIN;

// A plugin named "test" whose behaviour is one function supplied by the test. The call and its
// responder are moved on to that function, which alone decides whether, when and on which thread
// to respond; its return value goes back to the shell unchanged.
class HandlerPlugin : public shell::Plugin {
 public:
  using Handler = std::function<bool(shell::InvokeCall, shell::Responder)>;
  explicit HandlerPlugin(Handler handler) : handler_(std::move(handler)) {}
  std::string_view name() const override { return "test"; }
  bool invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) override {
    return handler_(std::move(call), std::move(respond));
  }

 private:
  Handler handler_;
};

// Grants the single key "plugin:test|run" to local content in window "main". The middle part of
// the key has to equal the name HandlerPlugin reports, or the call would be admitted and then find
// no plugin.
BridgeApp app_with(HandlerPlugin::Handler handler) {
  auto table = std::make_shared<shell::AccessControlTable>();
  table->allowed["plugin:test|run"] = {local_grant_for_main()};
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<HandlerPlugin>(std::move(handler)));
  return BridgeApp(table, std::move(plugins));
}

HandlerPlugin::Handler answering(nlohmann::json value) {
  return [value](shell::InvokeCall, shell::Responder respond) {
    respond(value);
    return true;
  };
}

// Covers text that is not JSON, a top level that is not an object, a missing, mistyped or repeated
// cmd, args that are not an object, trailing text and bytes that are not UTF-8. Leaving args out
// is accepted elsewhere in these tests, but an explicit null is refused.
TEST(BridgeAnswer, MalformedCallsAreAnsweredWithAnError) {
  // The last body appends its NUL to a std::string. Inside a plain literal the NUL would end the
  // converted string, leaving a well-formed call that reaches the handler.
  const std::vector<std::string> bodies = {
      "",
      "{",
      "not json",
      "null",
      "[]",
      R"(["plugin:test|run", {}])",
      R"("plugin:test|run")",
      "{}",
      R"({"args": {}})",
      R"({"cmd": 5})",
      R"({"cmd": null})",
      R"({"cmd": ["plugin:test|run"]})",
      R"({"cmd": "plugin:test|run", "args": [1, 2]})",
      R"({"cmd": "plugin:test|run", "args": "x=1"})",
      R"({"cmd": "plugin:test|run", "args": null})",
      R"({"cmd": "plugin:test|run"} trailing)",
      R"({"cmd": "plugin:test|run", "cmd": 1})",
      "{\"cmd\": \"plugin:test|\xff\"}",
      std::string(R"({"cmd": "plugin:test|run"})") + '\0',
  };
  bool reached = false;
  auto app = app_with([&reached](shell::InvokeCall, shell::Responder respond) {
    reached = true;
    respond(nlohmann::json(nullptr));
    return true;
  });
  for (const auto& body : bodies) {
    auto answer = app.send_body(body, LOCAL);
    // Has to stop the test here: without an error member the next line would try to read a string
    // from null and throw.
    ASSERT_TRUE(answer.contains("error")) << body;
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("invalid bridge call")) << body;
  }
  EXPECT_FALSE(reached);
}

TEST(BridgeAnswer, ResultsComeBackAsJsonData) {
  // Texts that would end a script element, break out of a string literal
  // or run code if the answer were ever evaluated instead of parsed.
  const std::vector<nlohmann::json> results = {
      "</script><script>window.pwned = 1</script>",
      "\"); window.pwned = 1; (\"",
      "'; window.pwned = 1; '",
      "\\\"\\u0022",
      "\u2028\u2029 line separators",
      "<!-- comment",
      nlohmann::json{{"html", "</script>"}, {"quote", "\"'`"}},
      nlohmann::json::array({"}", "]", "{\"ok\":1}"}),
  };
  for (const auto& result : results) {
    auto app = app_with(answering(result));
    // Takes the raw text, because the check on how the answer begins cannot be made once it is
    // parsed.
    auto text = app.send_raw(R"({"cmd":"plugin:test|run"})", LOCAL);
    EXPECT_TRUE(text.starts_with("{\"ok\":")) << text;
    auto answer = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << text;
    EXPECT_EQ(answer, nlohmann::json({{"ok", result}})) << text;
  }
}

// The refusal repeats the key, so markup in the key travels back inside the error string;
// comparing the parsed answer shows that it arrives unchanged and as data.
TEST(BridgeAnswer, RefusalsNamingHostileKeysStayText) {
  BridgeApp app;
  const std::string key = "plugin:x|</script><img src=x onerror=\"window.pwned=1\">";
  auto answer = app.send({production_origin(), key});
  EXPECT_EQ(answer, nlohmann::json({{"error", not_allowed(key)}}));
}

// Each of the bytes FF and FE becomes its own U+FFFD, written EF BF BD in UTF-8, and the text
// around them stays.
TEST(BridgeAnswer, TextThatIsNotUtf8IsReplacedNotDropped) {
  auto app = app_with(answering(std::string("bad \xff\xfe bytes")));
  auto answer = app.send_body(R"({"cmd":"plugin:test|run"})", LOCAL);
  EXPECT_EQ(answer, nlohmann::json({{"ok", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"}}));
  // Checks the error side directly. C3 opens a two-byte sequence that never finishes, and it
  // yields one replacement character.
  EXPECT_EQ(shell::bridge::encode_answer(std::unexpected(std::string("\xc3"))),
            "{\"error\":\"\xEF\xBF\xBD\"}");
}

// A second answer that got through would fail inside send_raw, which expects exactly one, even if
// the first was right.
TEST(BridgeAnswer, OnlyTheFirstAnswerCounts) {
  auto app = app_with([](shell::InvokeCall, shell::Responder respond) {
    respond(nlohmann::json("first"));
    respond(nlohmann::json("second"));
    respond(std::unexpected(std::string("third")));
    return true;
  });
  EXPECT_EQ(app.send_body(R"({"cmd":"plugin:test|run"})", LOCAL),
            nlohmann::json({{"ok", "first"}}));
}

// Returning false without an answer yields "Command ... not found"; once an answer has been given,
// that text must not replace it.
TEST(BridgeAnswer, APluginThatAnswersAndThenDisownsTheCommandKeepsItsAnswer) {
  auto app = app_with([](shell::InvokeCall, shell::Responder respond) {
    respond(nlohmann::json("done"));
    return false;
  });
  EXPECT_EQ(app.send_body(R"({"cmd":"plugin:test|run"})", LOCAL), nlohmann::json({{"ok", "done"}}));
}

// The responder is destroyed uncalled. Since the handler returns true, the command counts as
// handled, and only the bridge can still supply an answer.
TEST(BridgeAnswer, ACommandThatDropsItsResponderIsStillAnswered) {
  auto app = app_with([](shell::InvokeCall, shell::Responder) { return true; });
  EXPECT_EQ(app.send_body(R"({"cmd":"plugin:test|run"})", LOCAL),
            nlohmann::json({{"error", shell::bridge::NO_ANSWER_TEXT}}));
}

TEST(BridgeAnswer, AnswersFromOtherThreadsArriveOnTheUiThread) {
  auto app = app_with([](shell::InvokeCall call, shell::Responder respond) {
    // The handler returns before the thread has finished, so the thread must own both the call and
    // the responder.
    std::thread([call = std::move(call), respond = std::move(respond)] {
      respond(nlohmann::json(call.args["n"].get<int>() + 1));
    }).detach();
    return true;
  });
  const auto ui = std::this_thread::get_id();
  std::thread::id answered_on;
  auto answers = std::make_shared<std::vector<std::string>>();
  // Goes to the core directly instead of through send_raw, because the callback has to note the
  // thread it runs on.
  app.handle().core().on_bridge_request(
      shell::BridgeRequest{R"({"cmd":"plugin:test|run","args":{"n":41}})", LOCAL, "main", "main"},
      [&answered_on, answers](std::string text) {
        answered_on = std::this_thread::get_id();
        answers->push_back(std::move(text));
      });
  // This thread plays the UI thread: it drains the backend and sleeps 1 ms for up to 5000 rounds,
  // so a lost answer ends in a failed check rather than a hang.
  for (int i = 0; i < 5000 && answers->empty(); ++i) {
    app.backend().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(answers->front()), nlohmann::json({{"ok", 42}}));
  EXPECT_EQ(answered_on, ui);
}

}  // namespace
}  // namespace bridge_test
