#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "console.h"
#include "navigation.h"
#include "pending_update.h"
#include "query_pairs.h"
#include "test_support.h"

namespace {

using velto_desk::decide_navigation;
using velto_desk::NavigationDecision;
using velto_desk::OpenInBrowser;
using velto_desk::ProceedInWindow;
using velto_desk::StartInstall;
using velto_test::expand;

// A bad address fails the test here and yields a default Url, so a later mismatch in the same test
// may only be a consequence of it.
web::Url parse(std::string_view text) {
  auto url = web::Url::parse(expand(text));
  if (!url) ADD_FAILURE() << "does not parse: " << text;
  return url.value_or(web::Url{});
}

// The production console as the console in use, unless a case sets another.
class NavigationTest : public testing::Test {
 protected:
  // A member rather than a line in each test, so the variable is held for the whole test; a case
  // that needs another console declares its own ScopedEnv on top, which ends first.
  velto_test::ScopedEnv base_{"VELTO_DESK_URL", std::nullopt};
};

// The query is appended to the install path as written, with its "?" or empty; expected is the
// path after decoding.
struct ReturnCase {
  const char* query;
  const char* expected;
};

class ReturnPathTest : public NavigationTest, public testing::WithParamInterface<ReturnCase> {};

// A rejected or absent return value does not cancel the install: the decision is still
// StartInstall, with "/" as its path.
TEST_P(ReturnPathTest, InstallRequestStartsWithTheSanitisedPath) {
  const auto& c = GetParam();
  auto url = parse(std::string("{P}/__velto-desktop/update-install") + c.query);
  EXPECT_EQ(decide_navigation(url), NavigationDecision(StartInstall{c.expected})) << c.query;
}

// The checks apply to the decoded value, so %2F%2Fx%2Fy is refused just like //x/y, which a
// browser would resolve as another host. Backslashes are refused anywhere, since URL parsers treat
// them as slashes in http and https addresses. "+" decodes to a space, and the invalid UTF-8 byte
// %FF to U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Values, ReturnPathTest,
    testing::Values(
        ReturnCase{"?return=%2Fdesk%2Fa%3Fb%3D1", "/desk/a?b=1"},
        ReturnCase{"?return=/a+b", "/a b"}, ReturnCase{"?return=/", "/"},
        ReturnCase{"?return=/desk/x", "/desk/x"},
        // A query or fragment inside the value is kept as it is.
        ReturnCase{"?return=%2Fdesk%3Fx%3D1%23top", "/desk?x=1#top"}, ReturnCase{"?return=", "/"},
        ReturnCase{"?return", "/"}, ReturnCase{"?return=desk", "/"},
        ReturnCase{"?return=//x/y", "/"}, ReturnCase{"?return=%2F%2Fx%2Fy", "/"},
        ReturnCase{"?return=https%3A%2F%2Fx", "/"}, ReturnCase{"?return=/a%5Cb", "/"},
        ReturnCase{"?return=%5C%5Cx", "/"}, ReturnCase{"?return=/a/b%5C", "/"}, ReturnCase{"", "/"},
        ReturnCase{"?", "/"}, ReturnCase{"?next=/x", "/"}, ReturnCase{"?Return=/x", "/"},
        // The first pair named "return" decides, even when it is rejected.
        ReturnCase{"?return=x&return=/ok", "/"}, ReturnCase{"?return=/ok&return=x", "/ok"},
        ReturnCase{"?a=1&&return=/ok", "/ok"},
        // Names are compared after decoding.
        ReturnCase{"?r%65turn=/ok", "/ok"}, ReturnCase{"?return=/%FF", "/\xEF\xBF\xBD"},
        ReturnCase{"?return=/ok#return=/other", "/ok"}));

// The path is compared by case and without decoding, so %2D does not match "-". Scheme, host and
// port must all be those of the console in use, which rules out http, port 8443 and the
// development console.
TEST_F(NavigationTest, InstallPathIsMatchedExactlyOnTheConsoleOrigin) {
  for (const char* text : {
           "{P}/__velto-desktop/update-install/",
           "{P}/__velto-desktop/Update-Install",
           "{P}/__VELTO-DESKTOP/update-install",
           "{P}/__velto-desktop/update%2Dinstall",
           "{P}/__velto-desktop/update-install/x",
           "{P}/api/__velto-desktop/update-install",
           "http://{ph}/__velto-desktop/update-install?return=/x",
           "https://{ph}:8443/__velto-desktop/update-install?return=/x",
           "{D}/__velto-desktop/update-install?return=/x",
           "https://elsewhere.example/__velto-desktop/update-install?return=/x",
       }) {
    EXPECT_EQ(decide_navigation(parse(text)), NavigationDecision(ProceedInWindow{})) << text;
  }
}

// Parsing has already resolved "/x/.." and dropped 443, the default port of https, by the time the
// path and origin are compared.
TEST_F(NavigationTest, InstallPathAfterDotSegmentsAndExplicitDefaultPortIsIntercepted) {
  EXPECT_EQ(decide_navigation(parse("{P}/x/../__velto-desktop/update-install?return=/a")),
            NavigationDecision(StartInstall{"/a"}));
  velto_test::ScopedEnv base("VELTO_DESK_URL", "https://127.0.0.1/");
  EXPECT_EQ(decide_navigation(parse("https://127.0.0.1:443/__velto-desktop/update-install")),
            NavigationDecision(StartInstall{"/"}));
}

TEST_F(NavigationTest, InstallRequestFollowsTheConsoleInUse) {
  // The "/app/" path of the configured address plays no part: the install path is still matched at
  // the root of the origin.
  velto_test::ScopedEnv base("VELTO_DESK_URL", "https://127.0.0.1:9443/app/");
  EXPECT_EQ(decide_navigation(parse("https://127.0.0.1:9443/__velto-desktop/update-install")),
            NavigationDecision(StartInstall{"/"}));
  // Another port or scheme is another origin, and the built-in production console no longer counts
  // once the variable names a different one.
  for (const char* text : {"https://127.0.0.1:9444/__velto-desktop/update-install",
                           "http://127.0.0.1:9443/__velto-desktop/update-install",
                           "{P}/__velto-desktop/update-install"}) {
    EXPECT_EQ(decide_navigation(parse(text)), NavigationDecision(ProceedInWindow{})) << text;
  }
}

// Unlike the install path, the sign-in start is matched on the built-in host names whatever the
// port, so 8443 and 1 both qualify. The bare "?" and the fragment must survive too.
TEST_F(NavigationTest, SignInStartOnEitherBuiltInConsoleOpensUnchangedInTheBrowser) {
  for (const char* text : {
           "{P}/api/auth/google/app/start",
           "{D}/api/auth/google/app/start",
           "{P}/api/auth/google/app/start?next=%2Fx",
           "{P}/api/auth/google/app/start?",
           "{P}/api/auth/google/app/start#f",
           "https://{ph}:8443/api/auth/google/app/start",
           "https://{dh}:1/api/auth/google/app/start?x=1",
       }) {
    auto url = parse(text);
    EXPECT_EQ(decide_navigation(url), NavigationDecision(OpenInBrowser{url.href()})) << text;
  }
}

// Only an exact path on an exact host over https counts: a host that merely begins with the
// console's name, or the path appearing inside a query, proceeds in the window.
TEST_F(NavigationTest, SignInStartElsewhereOrOverHttpProceeds) {
  for (const char* text : {
           "http://{ph}/api/auth/google/app/start",
           "http://{dh}/api/auth/google/app/start",
           "{P}/api/auth/google/app/start/",
           "{P}/api/auth/google/app",
           "{P}/api/auth/google/app/Start",
           "{P}/API/auth/google/app/start",
           "https://elsewhere.example/api/auth/google/app/start",
           "https://{ph}.elsewhere.example/api/auth/google/app/start",
           "{P}/",
           "{P}/login?next=/api/auth/google/app/start",
       }) {
    EXPECT_EQ(decide_navigation(parse(text)), NavigationDecision(ProceedInWindow{})) << text;
  }
}

// A console set through the variable is matched by its full origin, so port 9443 opens the browser
// and 9444 does not, in contrast to the built-in hosts.
TEST_F(NavigationTest, SignInStartOnTheConsoleInUse) {
  {
    velto_test::ScopedEnv base("VELTO_DESK_URL", "https://127.0.0.1:9443/");
    auto url = parse("https://127.0.0.1:9443/api/auth/google/app/start");
    EXPECT_EQ(decide_navigation(url), NavigationDecision(OpenInBrowser{url.href()}));
    EXPECT_EQ(decide_navigation(parse("https://127.0.0.1:9444/api/auth/google/app/start")),
              NavigationDecision(ProceedInWindow{}));
  }
  {
    // The origin matches, but a console over http keeps its sign-in start.
    velto_test::ScopedEnv base("VELTO_DESK_URL", "http://localhost:3000/");
    EXPECT_EQ(decide_navigation(parse("http://localhost:3000/api/auth/google/app/start")),
              NavigationDecision(ProceedInWindow{}));
  }
}

TEST_F(NavigationTest, SignInStartKeepsTheQueryInTheProductionVariant) {
  for (const char* text :
       {"{P}/api/auth/google/app/start", "{P}/api/auth/google/app/start?next=1#f"}) {
    auto url = parse(text);
    auto decision = decide_navigation(url);
    // Has to stop the test on any other decision, because std::get would throw on it.
    ASSERT_TRUE(std::holds_alternative<OpenInBrowser>(decision)) << text;
    EXPECT_EQ(std::get<OpenInBrowser>(decision).url.find("app=dev"), std::string::npos);
  }
}

// The empty piece between "&&" gives no pair, "b" gets an empty value, "=v" keeps its empty name,
// and the fragment is not read as part of the query.
TEST(QueryPairs, DecodeAsFormData) {
  auto url = web::Url::parse("https://h/p?a=1&&b&c=x+y%20z&=v&d=%E2%82%AC#e=5");
  ASSERT_TRUE(url);
  std::vector<web::QueryPair> expected = {
      {"a", "1"}, {"b", ""}, {"c", "x y z"}, {"", "v"}, {"d", "\xE2\x82\xAC"}};
  EXPECT_EQ(velto_desk::query_pairs(*url), expected);
  auto bare = web::Url::parse("https://h/p#a=1");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(velto_desk::query_pairs(*bare).empty());
  EXPECT_EQ(velto_desk::take_query_value({"name", "value"}), "value");
}

// The hooks themselves, with a stand-in for the desktop's default handler.
class NavigationHookTest : public NavigationTest {
 protected:
  // Built after base_, as base class members are initialised first, so the application is made
  // with the variable already held.
  shell::testing::FakeApp app_ = velto_test::make_app();
};

TEST_F(NavigationHookTest, SignInStartIsCancelledAndOpenedOnceAsOneArgument) {
  velto_test::StandInOpener opener;
  // The quotes, "&" and "$(id)" would be split or expanded by a shell; receiving the address as
  // one unchanged argument shows that none interpreted it.
  auto url = parse("{P}/api/auth/google/app/start?next=%2Fa%20b&x='$(id)'");
  EXPECT_FALSE(velto_desk::on_navigation_request(app_.handle(), url));
  auto calls = opener.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{url.href()});
}

// Where the handler runs the browser in the foreground it ends only with the
// browser: the hook must not wait for it, and it is reaped when it ends.
TEST_F(NavigationHookTest, SignInStartDoesNotWaitForTheHandlerWhichIsReapedWhenItEnds) {
  velto_test::StandInOpener opener(0, /*held=*/true);
  EXPECT_FALSE(
      velto_desk::on_navigation_request(app_.handle(), parse("{P}/api/auth/google/app/start")));
  EXPECT_EQ(opener.wait_for_calls(1).size(), 1u);
  // Must be read before release(): until then the held handler cannot end, so a hook that waited
  // for it would not have returned normally.
  EXPECT_EQ(opener.finished(), 0u) << "the hook returned only after the handler ended";

  opener.release();
  // Polls for up to 600 times 50 ms, about 30 seconds, and stops as soon as the handler has ended.
  for (int i = 0; i < 600 && opener.finished() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Without a finished handler the zombie check below would pass with nothing to reap.
  ASSERT_EQ(opener.finished(), 1u);
  // A child that has ended stays a zombie until its parent collects its status, which may happen
  // slightly later, hence the second polling loop.
  std::vector<int> zombies = velto_test::zombie_children();
  for (int i = 0; i < 600 && !zombies.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zombies = velto_test::zombie_children();
  }
  EXPECT_TRUE(zombies.empty()) << zombies.size() << " unreaped children";
}

// Covers two failures: a handler that runs but fails, and a PATH on which none can be found. The
// window must not load the sign-in page in either case.
TEST_F(NavigationHookTest, SignInStaysCancelledWhenTheBrowserFails) {
  velto_test::StandInOpener opener(1);
  EXPECT_FALSE(
      velto_desk::on_navigation_request(app_.handle(), parse("{P}/api/auth/google/app/start")));
  EXPECT_EQ(opener.wait_for_calls(1).size(), 1u);
  velto_test::ScopedEnv no_handler("PATH", opener.dir().string() + "/missing");
  EXPECT_FALSE(
      velto_desk::on_navigation_request(app_.handle(), parse("{P}/api/auth/google/app/start")));
}

TEST_F(NavigationHookTest, InstallRequestIsCancelledWithoutTheBrowser) {
  velto_test::StandInOpener opener;
  // With nothing waiting the install thread ends at once.
  app_.handle().register_state(std::make_shared<velto_desk::PendingUpdate>());
  EXPECT_FALSE(velto_desk::on_navigation_request(
      app_.handle(), parse("{P}/__velto-desktop/update-install?return=/x")));
  EXPECT_TRUE(opener.calls().empty());
}

// The exchange address shares the /api/auth/ prefix with the sign-in start but has to load in the
// window.
TEST_F(NavigationHookTest, OtherNavigationsProceedAndNewWindowsAreRefused) {
  velto_test::StandInOpener opener;
  for (const char* text : {"{P}/", "{P}/desk/settings?tab=1", "https://elsewhere.example/",
                           "about:blank", "{P}/api/auth/app/exchange?code=x&state=y"}) {
    EXPECT_TRUE(velto_desk::on_navigation_request(app_.handle(), parse(text))) << text;
  }
  // A new window is denied even for the sign-in start, and that request is not passed on to the
  // browser either.
  for (const char* text : {"{P}/api/auth/google/app/start", "https://elsewhere.example/"}) {
    EXPECT_EQ(velto_desk::on_new_window_request(parse(text), shell::WindowFeatures{640, 480}),
              shell::NewWindowResponse::Deny);
  }
  EXPECT_TRUE(opener.calls().empty());
  EXPECT_TRUE(app_.backend->created.empty());
}

}  // namespace
