/*
 * Checks how the variant and the console address are chosen, and the clock in seconds. The variant
 * flag keeps its first value for the life of a process, so cases that set it run in a fresh one
 * and return a text, which is empty on success. The address comes from an environment variable if
 * that is set and valid UTF-8, and otherwise from the built-in address of the variant; the origin
 * is derived from the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "support.h"
#include "velto_build_config.h"

namespace velto_desk {
namespace {

using testing::ScopedEnv;

TEST(Variant, IdentifierEndingInDotDevIsTheDevelopmentVariant) {
  struct Case {
    const char* identifier;
    bool dev;
  };
  // The dot is part of the suffix and case counts, so "dev" and ".DEV" are both production, while
  // ".dev" needs nothing before it.
  const Case cases[] = {
      {"com.velto.desk.dev", true},
      {".dev", true},
      {"com.velto.desk", false},
      {"com.velto.desk.DEV", false},
      {"com.velto.desk.Dev", false},
      {"com.velto.desk.dev2", false},
      {"com.velto.desk.dev.", false},
      {"dev", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifier_is_dev(c.identifier), c.dev) << '"' << c.identifier << '"';
  }
}

TEST(Variant, UnsetReadsAsProductionAndTheFirstValueStays) {
  testing::expect_in_fresh_process([]() -> std::string {
    // Reading the flag first must not settle it: the set that follows still has to take effect.
    if (dev_variant()) return "an unset flag read as the development variant";
    set_dev_variant_from_identifier("com.velto.desk.dev");
    if (!dev_variant()) return "the development identifier did not set the flag";
    set_dev_variant_from_identifier("com.velto.desk");
    if (!dev_variant()) return "a second set changed the flag";
    return {};
  });
  // The opposite order needs a process of its own, because the flag is already settled in the one
  // above.
  testing::expect_in_fresh_process([]() -> std::string {
    set_dev_variant_from_identifier("com.velto.desk");
    set_dev_variant_from_identifier("com.velto.desk.dev");
    return dev_variant() ? "a second set changed the flag" : "";
  });
}

TEST(ConsoleAddress, BuiltInProductionAddressWhenUnsetOrNotUtf8) {
  ScopedEnv env;
  std::string builtin(build_config::PRODUCTION_CONSOLE_URL);
  // Cutting one character gives the origin only if the configured address is an origin followed by
  // a single slash.
  std::string builtin_origin = builtin.substr(0, builtin.size() - 1);
  env.unset("VELTO_DESK_URL");
  EXPECT_EQ(console_base_url(), builtin);
  EXPECT_EQ(console_origin(), builtin_origin);
  // The byte FF does not occur in UTF-8, and it makes the whole value be passed over, not just the
  // bad byte.
  env.set("VELTO_DESK_URL", "https://other.example/\xff");
  EXPECT_EQ(console_base_url(), builtin);
  EXPECT_EQ(console_origin(), builtin_origin);
}

TEST(ConsoleAddress, BuiltInDevelopmentAddressInTheDevelopmentVariant) {
  testing::expect_in_fresh_process([]() -> std::string {
    ::unsetenv("VELTO_DESK_URL");
    set_dev_variant_from_identifier("com.velto.desk.dev");
    // Returning the wrong address makes it the failure text.
    if (console_base_url() != build_config::DEVELOPMENT_CONSOLE_URL) return console_base_url();
    return {};
  });
}

TEST(ConsoleAddress, OverrideIsUsedVerbatimAndItsOriginSerialised) {
  struct Case {
    const char* value;
    const char* origin;
  };
  // A value that parses gives its serialised origin: lower-case host, no default port, and "null"
  // for a file address. One that does not parse is kept as text with all its trailing slashes
  // removed, so "not a url///" gives "not a url" and "///" gives nothing. In the last row the
  // parser ignores the outer spaces, but the base address keeps them.
  const Case cases[] = {
      {"", ""},
      {"https://console.example/", "https://console.example"},
      {"https://console.example:443/app/", "https://console.example"},
      {"https://console.example:8443/app/?q=1#f", "https://console.example:8443"},
      {"http://console.example:80", "http://console.example"},
      {"https://CONSOLE.Example/", "https://console.example"},
      {"file:///srv/console/", "null"},
      {"not a url///", "not a url"},
      {"/relative/path/", "/relative/path"},
      {"///", ""},
      {" https://console.example/ ", "https://console.example"},
  };
  ScopedEnv env;
  for (const auto& c : cases) {
    env.set("VELTO_DESK_URL", c.value);
    EXPECT_EQ(console_base_url(), c.value) << '"' << c.value << '"';
    EXPECT_EQ(console_origin(), c.origin) << '"' << c.value << '"';
  }
}

TEST(ConsoleAddress, EveryCallReadsTheEnvironmentAgain) {
  ScopedEnv env;
  env.set("VELTO_DESK_URL", "https://a.example/");
  EXPECT_EQ(console_origin(), "https://a.example");
  // An origin remembered from the first call would still name a.example in the next check.
  env.set("VELTO_DESK_URL", "https://b.example/");
  EXPECT_EQ(console_origin(), "https://b.example");
}

TEST(ConsoleAddress, BuiltInHostsComeFromTheConfiguredAddresses) {
  auto host_of = [](std::string_view address) {
    address.remove_prefix(address.find("://") + 3);
    address = address.substr(0, address.find_first_of(":/"));
    return std::string(address);
  };
  EXPECT_EQ(production_console_host(), host_of(build_config::PRODUCTION_CONSOLE_URL));
  EXPECT_EQ(development_console_host(), host_of(build_config::DEVELOPMENT_CONSOLE_URL));
}

TEST(Clock, NowIsTheSystemClockInWholeSeconds) {
  // The clock is read on both sides of the call, because comparing with a single reading would
  // fail whenever a second ticks over in between.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto now = now_unix_secs();
  auto after = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

}  // namespace
}  // namespace velto_desk
