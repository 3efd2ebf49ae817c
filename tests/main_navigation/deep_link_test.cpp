/*
 * Checks how a sign-in return address turns into a console address and then into commands for the
 * main window, with veltodesk as the accepted scheme. The tests go up in layers: token rules,
 * deep_link_target, handle_deep_link with its memory of the last address, and the JSON payload
 * given to on_deep_link_urls. Handling tests run against a fake application and compare the
 * complete, ordered list of commands. Expected addresses depend on VELTO_DESK_URL, so the fixtures
 * fix it for each test and some tests override it in a scope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "console.h"
#include "deep_link.h"
#include "test_support.h"

namespace {

using velto_desk::CODE_MIN_LEN;
using velto_desk::deep_link_target;
using velto_desk::is_valid_token;
using velto_desk::STATE_MIN_LEN;
using velto_test::expand;

// Both lengths lie well inside the limits (32 to 128 for a code, 16 to 128 for a state), so a test
// that uses them fails only over what it changes.
const std::string CODE(40, 'c');
const std::string STATE(20, 's');

std::string auth(const std::string& query) { return "veltodesk://auth?" + query; }
std::string valid_query() { return "code=" + CODE + "&state=" + STATE; }
// Code and state go in unescaped, which works because the token alphabet needs no escaping in a
// query.
std::string exchange(const std::string& code = CODE, const std::string& state = STATE) {
  return expand("{P}/api/auth/app/exchange?code=") + code + "&state=" + state;
}
std::string cancel() { return expand("{P}/login?app_login=cancel"); }

TEST(IsValidToken, LengthBoundsAndAlphabet) {
  struct Case {
    std::string text;
    std::size_t min;
    bool valid;
  };
  // Both bounds are inclusive: for a code 31 fails, 32 and 128 pass, 129 fails. The cases with a
  // single odd character add it to 15 letters, which makes exactly the 16 that a state needs, so
  // only the character can cause the refusal. The minimum comes from the argument alone, so with 0
  // even an empty text is valid.
  const Case cases[] = {
      {std::string(31, 'a'), CODE_MIN_LEN, false},
      {std::string(32, 'a'), CODE_MIN_LEN, true},
      {std::string(128, 'a'), CODE_MIN_LEN, true},
      {std::string(129, 'a'), CODE_MIN_LEN, false},
      {std::string(15, 'a'), STATE_MIN_LEN, false},
      {std::string(16, 'a'), STATE_MIN_LEN, true},
      {std::string(129, 'a'), STATE_MIN_LEN, false},
      {"AZaz09-_AZaz09-_", STATE_MIN_LEN, true},
      {std::string(15, 'a') + ".", STATE_MIN_LEN, false},
      {std::string(15, 'a') + " ", STATE_MIN_LEN, false},
      {std::string(15, 'a') + "+", STATE_MIN_LEN, false},
      {std::string(15, 'a') + "=", STATE_MIN_LEN, false},
      {std::string(15, 'a') + "~", STATE_MIN_LEN, false},
      {std::string(15, 'a') + std::string(1, '\0'), STATE_MIN_LEN, false},
      // Non-ASCII letters: byte length counts, and no byte of them is allowed.
      {std::string(14, 'a') + "\xC3\xA9", STATE_MIN_LEN, false},
      {"", 0, true},
      {"a", 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_token(c.text, c.min), c.valid) << "'" << c.text << "' min " << c.min;
  }
}

// Clears the variable for the length of a test, so the environment of whoever runs the tests
// cannot change the expected addresses.
class DeepLinkTest : public testing::Test {
 protected:
  velto_test::ScopedEnv base_{"VELTO_DESK_URL", std::nullopt};
};

// No target means that the address is ignored, which is different from the cancel address.
struct TargetCase {
  std::string address;
  std::optional<std::string> target;
};

TEST_F(DeepLinkTest, TargetOfEachReturnAddress) {
  // One short of the minimum, so a case can add a character and reach a valid length: with "." it
  // has 32 bytes and fails only for the dot. A "+" in a query decodes to a space, and "%C3%A9" to
  // two bytes, which makes 33.
  const std::string code31(31, 'c');
  const std::string code129(129, 'c');
  const TargetCase cases[] = {
      {auth(valid_query()), exchange()},
      {auth("state=" + STATE + "&code=" + CODE), exchange()},
      {auth("code=" + std::string(128, 'x') + "&state=" + std::string(16, 'y')),
       exchange(std::string(128, 'x'), std::string(16, 'y'))},
      // Invalid codes and states with no error: nothing at all.
      {auth("code=" + code31 + "&state=" + STATE), std::nullopt},
      {auth("code=" + code129 + "&state=" + STATE), std::nullopt},
      {auth("code=" + code31 + ".&state=" + STATE), std::nullopt},
      {auth("code=" + code31 + "+&state=" + STATE), std::nullopt},
      {auth("code=" + code31 + "%C3%A9&state=" + STATE), std::nullopt},
      {auth("code=" + CODE + "&state=" + std::string(15, 's')), std::nullopt},
      {auth("code=" + CODE), std::nullopt},
      {auth("state=" + STATE), std::nullopt},
      {auth(""), std::nullopt},
      {"veltodesk://auth", std::nullopt},
      // An error pair, whatever its value, cancels unless code and state are valid.
      {auth("code=" + code31 + "&state=" + STATE + "&error=access_denied"), cancel()},
      {auth("error=access_denied"), cancel()},
      {auth("error="), cancel()},
      {auth("error"), cancel()},
      {auth("code=" + CODE + "&error=x"), cancel()},
      {auth(valid_query() + "&error=x"), exchange()},
      {auth("error=x&" + valid_query()), exchange()},
      // The last pair of a name wins.
      {auth("code=bad&" + valid_query()), exchange()},
      {auth(valid_query() + "&code=bad"), std::nullopt},
      {auth(valid_query() + "&state="), std::nullopt},
      // Escaped letters are decoded before the test and inserted decoded.
      {auth("code=%63" + std::string(39, 'c') + "&state=" + STATE), exchange()},
      {auth("%63ode=" + CODE + "&state=" + STATE), exchange()},
      // Path, port, user and fragment are not looked at.
      {"veltodesk://auth:99/x/y?" + valid_query() + "#f", exchange()},
      {"veltodesk://user@auth/?" + valid_query(), exchange()},
      {"VeltoDesk://auth?" + valid_query(), exchange()},
      // Scheme and host.
      {"veltodesk-dev://auth?" + valid_query(), std::nullopt},
      {"https://auth?" + valid_query(), std::nullopt},
      {"veltodesk://AUTH?" + valid_query(), std::nullopt},
      {"veltodesk://Auth?" + valid_query(), std::nullopt},
      {"veltodesk://login?" + valid_query(), std::nullopt},
      {"veltodesk://%61uth?" + valid_query(), std::nullopt},
      {"veltodesk:auth?" + valid_query(), std::nullopt},
      {"veltodesk:///auth?" + valid_query(), std::nullopt},
      {"veltodesk:?" + valid_query(), std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_link_target(c.address), c.target) << c.address;
  }
}

TEST_F(DeepLinkTest, TargetsFollowTheConsoleInUse) {
  {
    // Only scheme, host and port of the base are kept; /some/path/ does not appear in the targets.
    velto_test::ScopedEnv base("VELTO_DESK_URL", "https://127.0.0.1:9443/some/path/");
    EXPECT_EQ(deep_link_target(auth(valid_query())),
              "https://127.0.0.1:9443/api/auth/app/exchange?code=" + CODE + "&state=" + STATE);
    EXPECT_EQ(deep_link_target(auth("error=1")), "https://127.0.0.1:9443/login?app_login=cancel");
  }
  {
    // This is not an absolute URL, so the text itself is the base, less its trailing slashes:
    // "console//" becomes "console" and then "console/login?app_login=cancel".
    velto_test::ScopedEnv base("VELTO_DESK_URL", "console//");
    EXPECT_EQ(deep_link_target(auth("error=1")), "console/login?app_login=cancel");
  }
}

// handle_deep_link and the listener against a fake application with window
// "main" and LastDeepLink registered.
class DeepLinkHandlingTest : public DeepLinkTest {
 protected:
  void SetUp() override {
    app_.handle().register_state(std::make_shared<velto_desk::LastDeepLink>());
    velto_test::create_main_window(app_);
  }

  // The commands that one handled address causes, in order. Tests with several addresses join
  // these lists.
  std::vector<shell::WindowCommand> handled(const std::string& target) const {
    return {shell::command::Navigate{target}, shell::command::Show{}, shell::command::Unminimize{},
            shell::command::SetFocus{}};
  }
  std::vector<shell::WindowCommand> commands() const { return app_.backend->commands_for("main"); }
  void handle(const std::string& address) { velto_desk::handle_deep_link(app_.handle(), address); }
  // Copies the remembered address while holding the state's mutex. No value means that no address
  // has been remembered yet.
  std::optional<std::string> last() const {
    auto state = app_.handle().state<velto_desk::LastDeepLink>();
    std::lock_guard lock(state->mutex);
    return state->last;
  }

  // The base class is constructed first, so the variable is already cleared when this application
  // is made.
  shell::testing::FakeApp app_ = velto_test::make_app();
};

TEST_F(DeepLinkHandlingTest, ValidAddressNavigatesThenShowsUnminimizesAndFocuses) {
  handle(auth(valid_query()));
  EXPECT_EQ(commands(), handled(exchange()));
}

TEST_F(DeepLinkHandlingTest, CancelAddressGoesToTheCancelledLogin) {
  handle(auth("error=access_denied"));
  EXPECT_EQ(commands(), handled(cancel()));
}

TEST_F(DeepLinkHandlingTest, ExactRepeatChangesNothing) {
  handle(auth(valid_query()));
  handle(auth(valid_query()));
  // Four commands, not eight: the second call stops before it touches the window.
  EXPECT_EQ(commands(), handled(exchange()));
}

TEST_F(DeepLinkHandlingTest, OnlyTheLastAddressIsRemembered) {
  const std::string a = auth(valid_query());
  const std::string b = auth("error=x");
  handle(a);
  handle(b);
  // b has replaced a in the memory, so a counts as new again and the total is twelve commands. A
  // memory of all earlier addresses would stop at eight.
  handle(a);
  auto expected = handled(exchange());
  for (const auto& command : handled(cancel())) expected.push_back(command);
  for (const auto& command : handled(exchange())) expected.push_back(command);
  EXPECT_EQ(commands(), expected);
}

TEST_F(DeepLinkHandlingTest, RejectedAddressIsRememberedToo) {
  const std::string rejected = "veltodesk://other?" + valid_query();
  handle(rejected);
  // The address is stored whether or not it has a target, and a rejected one does not block the
  // valid address that follows.
  EXPECT_EQ(last(), rejected);
  handle(rejected);
  EXPECT_TRUE(commands().empty());
  handle(auth(valid_query()));
  EXPECT_EQ(commands(), handled(exchange()));
}

TEST_F(DeepLinkHandlingTest, InvalidCodeWithoutErrorDoesNothingAtAll) {
  handle(auth("code=" + std::string(31, 'c') + "&state=" + STATE));
  // Without a target the window is not even shown, so an invalid address cannot bring it to the
  // front.
  EXPECT_TRUE(commands().empty());
}

TEST_F(DeepLinkHandlingTest, RepeatIsByteForByte) {
  const std::string a = auth(valid_query());
  handle(a);
  // The extra "&" leads to the same target but makes a different text, so it is not a repeat: two
  // times four commands.
  handle(a + "&");
  EXPECT_EQ(commands().size(), 8u);
  EXPECT_EQ(last(), a + "&");
}

TEST_F(DeepLinkHandlingTest, ConsoleBaseThatIsNotAUrlStillBringsTheWindowForward) {
  velto_test::ScopedEnv base("VELTO_DESK_URL", "console");
  handle(auth(valid_query()));
  // The target would start with "console/", which is no absolute URL, so Navigate is left out
  // while the other three commands still go to the window.
  std::vector<shell::WindowCommand> expected = {
      shell::command::Show{}, shell::command::Unminimize{}, shell::command::SetFocus{}};
  EXPECT_EQ(commands(), expected);
}

// The address is remembered even though there is no window to navigate. That makes the second call
// a repeat, which sends nothing although the window now exists.
TEST(DeepLinkWithoutWindow, AddressIsStillRemembered) {
  velto_test::ScopedEnv base("VELTO_DESK_URL", std::nullopt);
  auto app = velto_test::make_app();
  app.handle().register_state(std::make_shared<velto_desk::LastDeepLink>());
  velto_desk::handle_deep_link(app.handle(), auth(valid_query()));
  EXPECT_TRUE(app.backend->commands.empty());
  velto_test::create_main_window(app);
  velto_desk::handle_deep_link(app.handle(), auth(valid_query()));
  EXPECT_TRUE(app.backend->commands.empty());
}

TEST(DeepLinkWithoutState, RepeatsAreHandledEachTime) {
  velto_test::ScopedEnv base("VELTO_DESK_URL", std::nullopt);
  auto app = velto_test::make_app();
  velto_test::create_main_window(app);
  velto_desk::handle_deep_link(app.handle(), auth("error=x"));
  velto_desk::handle_deep_link(app.handle(), auth("error=x"));
  // With no LastDeepLink registered there is nothing to compare with, so both calls send their
  // four commands.
  EXPECT_EQ(app.backend->commands_for("main").size(), 8u);
}

TEST_F(DeepLinkHandlingTest, PayloadAddressesAreHandledInOrder) {
  // Two strings in braces make a JSON array, and the commands below follow its order.
  nlohmann::json payload = {auth("error=x"), auth(valid_query())};
  velto_desk::on_deep_link_urls(app_.handle(), payload.dump());
  auto expected = handled(cancel());
  for (const auto& command : handled(exchange())) expected.push_back(command);
  EXPECT_EQ(commands(), expected);
}

TEST_F(DeepLinkHandlingTest, PayloadAddressesAreHandledInTheirSerialisedForm) {
  // Escapes are decoded, and the parser's serialisation is what is handled
  // and remembered: the same address written differently is a repeat.
  velto_desk::on_deep_link_urls(app_.handle(), " [ \"VELTODESK:\\/\\/auth?error=x\" ]\r\n\t");
  EXPECT_EQ(last(), "veltodesk://auth?error=x");
  velto_desk::on_deep_link_urls(app_.handle(), "[\"veltodesk://auth?error=x\"]");
  EXPECT_EQ(commands(), handled(cancel()));
}

// Nearly every payload has a good address ahead of the fault. Handling entries while still reading
// would leave commands behind, so the whole payload has to be checked first.
TEST_F(DeepLinkHandlingTest, PayloadWithAnyFaultIsDroppedWhole) {
  const std::string good = "\"" + auth(valid_query()) + "\"";
  // The faults are of several kinds: the top level is not an array, an entry is not a string or
  // not an absolute URL, text follows the array, the JSON is not strict (trailing comma, comment,
  // single quotes, missing bracket), or a byte is not valid UTF-8.
  for (const std::string& payload : {
           std::string(""),
           std::string("null"),
           good,
           "{\"url\": " + good + "}",
           "[" + good + ", 1]",
           "[" + good + ", null]",
           "[" + good + ", [" + good + "]]",
           "[" + good + ", \"not a url\"]",
           "[" + good + ", \"/auth?error=x\"]",
           "[" + good + ", \"\"]",
           "[" + good + "] x",
           "[" + good + "],",
           "[" + good + "][]",
           "[" + good + ",]",
           "[" + good + " /* note */]",
           "[" + good,
           "['" + auth(valid_query()) + "']",
           std::string("[\"veltodesk://auth?error=\xFF\"]"),
       }) {
    velto_desk::on_deep_link_urls(app_.handle(), payload);
    // The application is shared by all rounds, so after one payload gets through, the later rounds
    // fail as well; the first one printed is the cause.
    EXPECT_TRUE(commands().empty()) << payload;
    EXPECT_EQ(last(), std::nullopt) << payload;
  }
}

TEST_F(DeepLinkHandlingTest, EmptyPayloadArrayDoesNothing) {
  // An empty array is well formed but has nothing to handle, so the memory stays empty too.
  velto_desk::on_deep_link_urls(app_.handle(), "[]");
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(last(), std::nullopt);
}

TEST(DeepLinkPayload, ReaderAcceptsOnlyArraysOfAbsoluteUrls) {
  auto urls = velto_desk::read_deep_link_payload("[\"veltodesk://auth?a=1\", \"https://x/y\"]");
  // Stops the test on a refused payload, because urls is dereferenced next.
  ASSERT_TRUE(urls);
  ASSERT_EQ(urls->size(), 2u);
  EXPECT_EQ((*urls)[0].href(), "veltodesk://auth?a=1");
  EXPECT_EQ((*urls)[1].href(), "https://x/y");
  // "x" is a relative address and there is no base to resolve it against, so the reader returns
  // nothing.
  EXPECT_FALSE(velto_desk::read_deep_link_payload("[\"x\"]"));
  EXPECT_FALSE(velto_desk::read_deep_link_payload("[\"https://x/\"] \"more\""));
}

}  // namespace
