// Runs every case of the web-platform-tests URL data (and our own cases in
// the same schema) and prints "N passed, M failed" for each file, with the
// inputs that failed.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "web/url.h"

namespace {

using nlohmann::json;

std::optional<json> load(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  json data = json::parse(text.str(), nullptr, false);
  if (data.is_discarded() || !data.is_array()) return std::nullopt;
  return data;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  std::string failures;

  void record(bool ok, const json& input, const std::string& why) {
    if (ok) {
      ++passed;
      return;
    }
    ++failed;
    failures += "  " + input.dump() + ": " + why + "\n";
  }
  void report() const {
    std::cout << failures << passed << " passed, " << failed << " failed" << std::endl;
  }
};

std::string text_of(const std::expected<web::Url, web::UrlError>& url) {
  return url ? url->href() : "failure (" + url.error().message + ")";
}

// One case of urltestdata.json: parse input against base and compare every
// component given.
void run_url_case(const json& c, Tally& tally) {
  const std::string input = c.at("input");
  const auto url = c.contains("base") && c["base"].is_string()
                       ? web::Url::parse(input, c["base"].get<std::string>())
                       : web::Url::parse(input);
  if (c.value("failure", false)) {
    tally.record(!url, c["input"], "expected failure, got " + text_of(url));
    return;
  }
  if (!url) {
    tally.record(false, c["input"], "expected " + c.value("href", "") + ", got " + text_of(url));
    return;
  }
  std::string why;
  const auto check = [&](const char* key, const std::string& actual) {
    if (c.contains(key) && c[key].get<std::string>() != actual) {
      why += std::string(key) + " " + json(actual).dump() + " != " + c[key].dump() + "; ";
    }
  };
  check("href", url->href());
  check("origin", url->origin());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  check("searchParams",
        web::serialize_form_urlencoded(web::parse_form_urlencoded(url->query().value_or(""))));
  tally.record(why.empty(), c["input"], why);
}

Tally run_url_file(const std::string& path) {
  Tally tally;
  const auto data = load(path);
  EXPECT_TRUE(data.has_value()) << "cannot read " << path;
  if (!data) return tally;
  for (const auto& c : *data) {
    if (c.is_object()) run_url_case(c, tally);  // strings are comments
  }
  return tally;
}

TEST(UrlConformance, UrlTestData) {
  const Tally tally = run_url_file(WPT_DATA_DIR "/urltestdata.json");
  tally.report();
  EXPECT_GT(tally.passed, 0);
  EXPECT_EQ(tally.failed, 0) << tally.failures;
}

TEST(UrlConformance, ExtraUrlTestData) {
  const Tally tally = run_url_file(EXTRA_DATA_DIR "/urltestdata-extra.json");
  tally.report();
  EXPECT_GT(tally.passed, 0);
  EXPECT_EQ(tally.failed, 0) << tally.failures;
}

// One case of toascii.json, checked the three ways a host reaches the host
// parser: in a URL, through the host setter and through the hostname
// setter (which leave the host as it was on failure).
void run_toascii_case(const json& c, Tally& tally) {
  const std::string input = c.at("input");
  const std::optional<std::string> output =
      c["output"].is_null() ? std::nullopt : std::optional(c["output"].get<std::string>());
  std::string why;

  const auto url = web::Url::parse("https://" + input + "/x");
  if (output) {
    if (!url || url->host() != *output || url->hostname() != *output || url->pathname() != "/x") {
      why += "URL: " + text_of(url) + "; ";
    }
  } else if (url) {
    why += "URL: expected failure, got " + url->href() + "; ";
  }

  const auto check_setter = [&](const char* name, bool (web::Url::*setter)(std::string_view)) {
    auto target = web::Url::parse("https://x/x");
    ASSERT_TRUE(target.has_value());
    ((*target).*setter)(input);
    const std::string expected = output.value_or("x");
    if (target->host() != expected || target->hostname() != expected) {
      why += std::string(name) + " setter: " + target->host() + "; ";
    }
  };
  check_setter("host", &web::Url::set_host);
  check_setter("hostname", &web::Url::set_hostname);
  tally.record(why.empty(), c["input"], why);
}

TEST(UrlConformance, ToAscii) {
  Tally tally;
  const auto data = load(WPT_DATA_DIR "/toascii.json");
  ASSERT_TRUE(data.has_value());
  for (const auto& c : *data) {
    if (c.is_object()) run_toascii_case(c, tally);
  }
  tally.report();
  EXPECT_GT(tally.passed, 0);
  EXPECT_EQ(tally.failed, 0) << tally.failures;
}

// percent-encoding.json: the UTF-8 column, which is the only encoding this
// library has. Query and fragment both encode with UTF-8.
TEST(UrlConformance, PercentEncoding) {
  Tally tally;
  const auto data = load(WPT_DATA_DIR "/percent-encoding.json");
  ASSERT_TRUE(data.has_value());
  for (const auto& c : *data) {
    if (!c.is_object()) continue;
    const std::string input = c.at("input");
    const std::string expected = c.at("output").at("utf-8");
    const auto url = web::Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    std::string why;
    if (!url) {
      why = text_of(url);
    } else {
      if (url->search() != "?" + expected) why += "search " + url->search() + "; ";
      if (url->hash() != "#" + expected) why += "hash " + url->hash() + "; ";
    }
    tally.record(why.empty(), c["input"], why);
  }
  tally.report();
  EXPECT_GT(tally.passed, 0);
  EXPECT_EQ(tally.failed, 0) << tally.failures;
}

}  // namespace
