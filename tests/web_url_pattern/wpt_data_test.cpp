// Runs every case of the web-platform-tests URL Pattern data the way the
// conformance harness does: construction (or its failure), the component
// pattern strings, test() and exec() with their inputs and groups.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/url.h"
#include "web/url_pattern.h"

namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A script converts a string holding a lone surrogate to U+FFFD when it hands
// it to the pattern API; the JSON reader would refuse such an escape, so
// each unpaired "\uD800"-"\uDFFF" escape becomes "\uFFFD" first.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    for (std::size_t k = 2; k < 6; ++k) {
      if (!is_hex(text[i + k])) return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    auto unit = escape_at(i);
    if (!unit) {
      out += text[i++];
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      auto trail = escape_at(i + 6);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 12;
        continue;
      }
      out += "\\uFFFD";
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out += text.substr(i, 6);
    }
    i += 6;
  }
  return out;
}

web::UrlPatternInit init_from_json(const json& object) {
  web::UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& member) {
    if (object.contains(key)) member = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

web::UrlPatternInput input_from_json(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return init_from_json(value);
}

// A script engine turns an object passed where a string is expected into
// this text.
std::string as_script_string(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string("[object Object]");
}

std::optional<std::string> getter_value(const web::Url& url, std::string_view component) {
  if (component == "protocol") return std::string(url.scheme());
  if (component == "hostname") return url.hostname();
  if (component == "port") return url.port();
  if (component == "pathname") return url.pathname();
  if (component == "search") return url.query().value_or("");
  if (component == "hash") return url.fragment().value_or("");
  return std::nullopt;
}

bool contains(const json& list, std::string_view value) {
  if (!list.is_array()) return false;
  for (const auto& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return true;
  }
  return false;
}

struct Outcome {
  bool passed = true;
  std::string failure;

  void fail(const std::string& message) {
    if (passed) failure = message;
    passed = false;
  }
};

// The pattern string the harness expects for a component when the case does
// not spell it out: what the init gave, a wildcard after an earlier given
// component, the base URL's value, or else a wildcard.
std::string default_expected_pattern(const json& entry, std::string_view component) {
  static const std::map<std::string, std::vector<std::string>, std::less<>> EARLIER_COMPONENTS = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  const json& pattern = entry["pattern"];
  std::optional<web::Url> base_url;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    if (auto url = web::Url::parse(pattern[0]["baseURL"].get<std::string>())) base_url = *url;
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    if (auto url = web::Url::parse(pattern[1].get<std::string>())) base_url = *url;
  }
  if (entry.contains("exactly_empty_components") &&
      contains(entry["exactly_empty_components"], component)) {
    return "";
  }
  const std::string key(component);
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains(key) &&
      !pattern[0][key].get<std::string>().empty()) {
    return pattern[0][key].get<std::string>();
  }
  if (!pattern.empty() && pattern[0].is_object()) {
    for (const auto& earlier : EARLIER_COMPONENTS.find(component)->second) {
      if (pattern[0].contains(earlier)) return "*";
    }
  }
  if (base_url && component != "username" && component != "password") {
    if (auto value = getter_value(*base_url, component)) return *value;
  }
  return "*";
}

void check_inputs(const std::vector<web::UrlPatternInput>& actual, const json& expected,
                  Outcome& outcome) {
  if (actual.size() != expected.size()) {
    outcome.fail("exec() result.inputs.length " + std::to_string(actual.size()));
    return;
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&actual[i])) {
      if (!expected[i].is_string() || expected[i].get<std::string>() != *text) {
        outcome.fail("exec() result.inputs[" + std::to_string(i) + "] \"" + *text + "\"");
      }
      continue;
    }
    const auto& init = std::get<web::UrlPatternInit>(actual[i]);
    web::UrlPatternInit want =
        expected[i].is_object() ? init_from_json(expected[i]) : web::UrlPatternInit{};
    if (!expected[i].is_object() || init.protocol != want.protocol ||
        init.username != want.username || init.password != want.password ||
        init.hostname != want.hostname || init.port != want.port ||
        init.pathname != want.pathname || init.search != want.search || init.hash != want.hash) {
      outcome.fail("exec() result.inputs[" + std::to_string(i) + "] differs");
    }
  }
}

std::string describe_groups(const web::UrlPatternComponentResult& result) {
  json groups = json::object();
  for (const auto& [name, value] : result.groups) {
    groups[name] = value ? json(*value) : json(nullptr);
  }
  return groups.dump();
}

void check_component_result(const web::UrlPatternComponentResult& actual, std::string_view name,
                            const json& entry, Outcome& outcome) {
  const json& expected_match = entry["expected_match"];
  json expected;
  if (expected_match.contains(std::string(name))) {
    expected = expected_match[std::string(name)];
  } else {
    // Components the case leaves out matched the empty input: through the
    // default wildcard, which captures it as group "0", or through an
    // exactly empty pattern, which captures nothing.
    expected = {{"input", ""}, {"groups", json::object()}};
    if (!(entry.contains("exactly_empty_components") &&
          contains(entry["exactly_empty_components"], name))) {
      expected["groups"]["0"] = "";
    }
  }
  const std::string what = "exec() result for " + std::string(name);
  if (actual.input != expected["input"].get<std::string>()) {
    outcome.fail(what + ": input \"" + actual.input + "\"");
    return;
  }
  const json& groups = expected["groups"];
  std::set<std::string> seen;
  for (const auto& [group_name, value] : actual.groups) {
    seen.insert(group_name);
    if (!groups.contains(group_name)) {
      outcome.fail(what + ": unexpected groups " + describe_groups(actual));
      return;
    }
    const json& want = groups[group_name];
    bool same = want.is_null() ? !value.has_value()
                               : (value.has_value() && *value == want.get<std::string>());
    if (!same) {
      outcome.fail(what + ": groups " + describe_groups(actual));
      return;
    }
  }
  if (seen.size() != groups.size()) outcome.fail(what + ": groups " + describe_groups(actual));
}

using PatternResult = std::expected<web::UrlPattern, web::UrlPatternError>;

PatternResult create_pattern(const json& args) {
  if (args.empty()) return web::UrlPattern::create(web::UrlPatternInit{});
  web::UrlPatternInput input = input_from_json(args[0]);
  if (args.size() == 1) return web::UrlPattern::create(input);
  auto options_from = [](const json& value) -> std::optional<web::UrlPatternOptions> {
    if (!value.is_object()) return std::nullopt;
    web::UrlPatternOptions options;
    if (value.contains("ignoreCase")) options.ignore_case = value["ignoreCase"].get<bool>();
    return options;
  };
  if (args.size() == 2) {
    if (args[1].is_string()) return web::UrlPattern::create(input, args[1].get<std::string>());
    return web::UrlPattern::create(input, std::nullopt, *options_from(args[1]));
  }
  // Three arguments: input, base URL (as a string, whatever it is), options.
  auto options = options_from(args[2]);
  if (!options) return std::unexpected(web::UrlPatternError{"options are not a dictionary"});
  return web::UrlPattern::create(input, as_script_string(args[1]), *options);
}

using ExecResult = std::expected<std::optional<web::UrlPatternResult>, web::UrlPatternError>;

ExecResult exec_pattern(const web::UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.exec(web::UrlPatternInit{});
  web::UrlPatternInput input = input_from_json(inputs[0]);
  if (inputs.size() == 1) return pattern.exec(input);
  return pattern.exec(input, as_script_string(inputs[1]));
}

std::expected<bool, web::UrlPatternError> test_pattern(const web::UrlPattern& pattern,
                                                       const json& inputs) {
  if (inputs.empty()) return pattern.test(web::UrlPatternInit{});
  web::UrlPatternInput input = input_from_json(inputs[0]);
  if (inputs.size() == 1) return pattern.test(input);
  return pattern.test(input, as_script_string(inputs[1]));
}

Outcome run_case(const json& entry) {
  Outcome outcome;
  PatternResult pattern = create_pattern(entry["pattern"]);
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    if (pattern) outcome.fail("constructor succeeded but should fail");
    return outcome;
  }
  if (!pattern) {
    outcome.fail("constructor failed: " + pattern.error().message);
    return outcome;
  }
  for (web::UrlPatternComponent c : web::URL_PATTERN_COMPONENTS) {
    const std::string name(web::component_name(c));
    std::string expected;
    if (entry.contains("expected_obj") && entry["expected_obj"].contains(name)) {
      expected = entry["expected_obj"][name].get<std::string>();
    } else {
      expected = default_expected_pattern(entry, name);
    }
    if (pattern->pattern_string(c) != expected) {
      outcome.fail("compiled pattern property '" + name + "' is \"" + pattern->pattern_string(c) +
                   "\", expected \"" + expected + "\"");
      return outcome;
    }
  }
  const json inputs = entry.value("inputs", json::array());
  const json expected_match = entry.value("expected_match", json());
  if (expected_match == "error") {
    if (test_pattern(*pattern, inputs)) outcome.fail("test() succeeded but should fail");
    if (exec_pattern(*pattern, inputs)) outcome.fail("exec() succeeded but should fail");
    return outcome;
  }
  auto tested = test_pattern(*pattern, inputs);
  if (!tested) {
    outcome.fail("test() failed: " + tested.error().message);
    return outcome;
  }
  if (*tested != expected_match.is_object()) {
    outcome.fail(std::string("test() result ") + (*tested ? "true" : "false"));
    return outcome;
  }
  auto exec_result = exec_pattern(*pattern, inputs);
  if (!exec_result) {
    outcome.fail("exec() failed: " + exec_result.error().message);
    return outcome;
  }
  if (!expected_match.is_object()) {
    if (exec_result->has_value()) outcome.fail("exec() matched but should not");
    return outcome;
  }
  if (!exec_result->has_value()) {
    outcome.fail("exec() did not match");
    return outcome;
  }
  const web::UrlPatternResult& result = **exec_result;
  check_inputs(result.inputs, expected_match.contains("inputs") ? expected_match["inputs"] : inputs,
               outcome);
  for (web::UrlPatternComponent c : web::URL_PATTERN_COMPONENTS) {
    check_component_result(result.component(c), web::component_name(c), entry, outcome);
  }
  return outcome;
}

// The name of a case in the allow-list: its pattern and inputs as compact JSON.
std::string case_key(const json& entry) {
  json key = {{"pattern", entry["pattern"]}};
  if (entry.contains("inputs")) key["inputs"] = entry["inputs"];
  return key.dump();
}

TEST(WptUrlPatternData, EveryCasePassesOrIsAllowListed) {
  const std::string data_path = std::string(VELTO_WPT_DIR) + "/urlpatterntestdata.json";
  const std::string data_text = read_file(data_path);
  ASSERT_FALSE(data_text.empty()) << "cannot read " << data_path;
  json data = json::parse(replace_lone_surrogate_escapes(data_text), nullptr, false);
  ASSERT_TRUE(data.is_array()) << data_path << " is not a JSON array";

  json allowlist = json::parse(read_file(VELTO_URL_PATTERN_ALLOWLIST), nullptr, false);
  ASSERT_TRUE(allowlist.is_array()) << "cannot read " << VELTO_URL_PATTERN_ALLOWLIST;
  std::map<std::string, std::string> allowed;
  for (const auto& item : allowlist) {
    allowed[item["case"].get<std::string>()] = item["reason"].get<std::string>();
  }

  std::size_t passed = 0;
  std::size_t failed = 0;
  std::vector<std::string> unexpected_failures;
  std::vector<std::string> allowed_but_passing;
  for (const json& entry : data) {
    if (entry.is_string()) continue;  // a comment
    const std::string key = case_key(entry);
    Outcome outcome = run_case(entry);
    if (outcome.passed) {
      ++passed;
      if (allowed.contains(key)) allowed_but_passing.push_back(key);
      continue;
    }
    ++failed;
    if (!allowed.contains(key)) unexpected_failures.push_back(key + "\n    " + outcome.failure);
  }
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  for (const auto& key : allowed_but_passing) {
    std::cout << "allow-listed case now passes (remove it from the allow-list): " << key
              << std::endl;
  }
  for (const auto& failure : unexpected_failures) ADD_FAILURE() << failure;
  EXPECT_GE(passed * 100, (passed + failed) * 98) << "fewer than 98% of the cases pass";
}

}  // namespace
