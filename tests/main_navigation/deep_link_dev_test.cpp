/*
 * Checks deep_link_target where veltodesk-dev is the accepted scheme: its addresses lead to the
 * exchange or the cancelled login in either letter case, while veltodesk addresses give nothing,
 * even with an error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "deep_link.h"
#include "test_support.h"

namespace {

// 32 and 16 are the shortest lengths accepted for code and state.
const std::string QUERY = "code=" + std::string(32, 'c') + "&state=" + std::string(16, 's');

TEST(DevDeepLink, OnlyTheDevelopmentSchemeIsAccepted) {
  velto_test::ScopedEnv base("VELTO_DESK_URL", std::nullopt);
  const std::string exchange = velto_test::expand("{D}/api/auth/app/exchange?") + QUERY;
  EXPECT_EQ(velto_desk::deep_link_target("veltodesk-dev://auth?" + QUERY), exchange);
  EXPECT_EQ(velto_desk::deep_link_target("VELTODESK-DEV://auth?" + QUERY), exchange);
  EXPECT_EQ(velto_desk::deep_link_target("veltodesk-dev://auth?error=x"),
            velto_test::expand("{D}/login?app_login=cancel"));
  EXPECT_EQ(velto_desk::deep_link_target("veltodesk://auth?" + QUERY), std::nullopt);
  EXPECT_EQ(velto_desk::deep_link_target("veltodesk://auth?error=x"), std::nullopt);
}

}  // namespace
