#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console.h"
#include "navigation.h"
#include "test_support.h"

namespace {

using velto_desk::decide_navigation;
using velto_desk::NavigationDecision;
using velto_desk::OpenInBrowser;
using velto_desk::ProceedInWindow;
using velto_desk::StartInstall;
using velto_test::expand;

// ADD_FAILURE fails the test but does not stop it, so the caller carries on with a default Url;
// the ASSERT macros cannot be used in a function that returns a value.
web::Url parse(std::string_view text) {
  auto url = web::Url::parse(expand(text));
  if (!url) ADD_FAILURE() << "does not parse: " << text;
  return url.value_or(web::Url{});
}

class DevNavigationTest : public testing::Test {
 protected:
  velto_test::ScopedEnv base_{"VELTO_DESK_URL", std::nullopt};
};

// Without the flag the sign-in cases below would fail for want of app=dev; this one names the
// cause.
TEST_F(DevNavigationTest, VariantFlagIsSet) { EXPECT_TRUE(velto_desk::dev_variant()); }

struct AppenderCase {
  const char* address;
  const char* opened;
};

class DevAppenderTest : public DevNavigationTest,
                        public testing::WithParamInterface<AppenderCase> {};

// The expected text is expanded but not parsed, so the comparison also covers separators: "?a=1&"
// becomes "?a=1&&app=dev", while a bare "?" gets no "&".
TEST_P(DevAppenderTest, SignInStartGetsAppDevUnlessTheQueryNamesApp) {
  const auto& c = GetParam();
  EXPECT_EQ(decide_navigation(parse(c.address)),
            NavigationDecision(OpenInBrowser{expand(c.opened)}))
      << c.address;
}

// The pair goes at the end of the query and before any fragment. In the last case %61 decodes to
// "a", so the name is app and nothing is added, yet the escape itself stays as written.
INSTANTIATE_TEST_SUITE_P(
    Values, DevAppenderTest,
    testing::Values(
        AppenderCase{"{D}/api/auth/google/app/start", "{D}/api/auth/google/app/start?app=dev"},
        AppenderCase{"{D}/api/auth/google/app/start?next=%2Fx",
                     "{D}/api/auth/google/app/start?next=%2Fx&app=dev"},
        AppenderCase{"{D}/api/auth/google/app/start?", "{D}/api/auth/google/app/start?app=dev"},
        AppenderCase{"{D}/api/auth/google/app/start#f", "{D}/api/auth/google/app/start?app=dev#f"},
        AppenderCase{"{D}/api/auth/google/app/start?#f", "{D}/api/auth/google/app/start?app=dev#f"},
        AppenderCase{"{D}/api/auth/google/app/start?next=1#f",
                     "{D}/api/auth/google/app/start?next=1&app=dev#f"},
        AppenderCase{"{D}/api/auth/google/app/start?a=1&",
                     "{D}/api/auth/google/app/start?a=1&&app=dev"},
        // The production console and an explicit port get it too.
        AppenderCase{"{P}/api/auth/google/app/start", "{P}/api/auth/google/app/start?app=dev"},
        AppenderCase{"https://{dh}:8443/api/auth/google/app/start",
                     "https://{dh}:8443/api/auth/google/app/start?app=dev"},
        // Names are compared exactly after decoding.
        AppenderCase{"{D}/api/auth/google/app/start?App=x",
                     "{D}/api/auth/google/app/start?App=x&app=dev"},
        AppenderCase{"{D}/api/auth/google/app/start?apps=1",
                     "{D}/api/auth/google/app/start?apps=1&app=dev"},
        // Any pair named app, whatever its value, leaves the address as it is.
        AppenderCase{"{D}/api/auth/google/app/start?app=prod",
                     "{D}/api/auth/google/app/start?app=prod"},
        AppenderCase{"{D}/api/auth/google/app/start?app", "{D}/api/auth/google/app/start?app"},
        AppenderCase{"{D}/api/auth/google/app/start?app=", "{D}/api/auth/google/app/start?app="},
        AppenderCase{"{D}/api/auth/google/app/start?x=1&%61pp=y#f",
                     "{D}/api/auth/google/app/start?x=1&%61pp=y#f"}));

TEST_F(DevNavigationTest, SignInStartOverHttpStillProceeds) {
  EXPECT_EQ(decide_navigation(parse("http://{dh}/api/auth/google/app/start")),
            NavigationDecision(ProceedInWindow{}));
}

TEST_F(DevNavigationTest, InstallRequestIsMatchedOnTheDevelopmentConsole) {
  EXPECT_EQ(decide_navigation(parse("{D}/__velto-desktop/update-install?return=%2Fa")),
            NavigationDecision(StartInstall{"/a"}));
  // In this variant the production console is not the console in use, so its install path is an
  // ordinary page.
  EXPECT_EQ(decide_navigation(parse("{P}/__velto-desktop/update-install?return=%2Fa")),
            NavigationDecision(ProceedInWindow{}));
}

TEST_F(DevNavigationTest, BrowserReceivesTheAddressWithAppDev) {
  velto_test::StandInOpener opener;
  auto app = velto_test::make_app();
  EXPECT_FALSE(
      velto_desk::on_navigation_request(app.handle(), parse("{D}/api/auth/google/app/start#f")));
  // The hook does not wait for the opener, so the call has to be waited for before it can be read.
  auto calls = opener.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{expand("{D}/api/auth/google/app/start?app=dev#f")});
}

}  // namespace
