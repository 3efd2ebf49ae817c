/*
 * Builds the list of URL strings by reading the inputs of a JSON test file and then appending
 * generated addresses in a fixed rotation of kinds. One generator serves the whole loop, and each
 * random draw advances its engine. Adding, removing or reordering a draw therefore changes the
 * addresses that come after it, not just the one being edited.
 */
#include "url_corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto_bench {

namespace {

// A multiple of 20, the period of the rotation in url_corpus(), so each kind gets its exact share.
constexpr int GENERATED = 10000;

// A corpus without the conformance inputs would measure something else:
// missing data ends the benchmark.
std::vector<std::string> wpt_inputs() {
  constexpr const char* PATH = WPT_DATA_DIR "/urltestdata.json";
  std::ifstream file(PATH);
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, malformed or empty text gives a discarded value, which is not an array,
  // so the check below catches it together with a failed read.
  const auto data = nlohmann::json::parse(text.str(), nullptr, false);
  if (!file || !data.is_array()) {
    std::fprintf(stderr, "bench_web_url: cannot read the URL test data %s\n", PATH);
    std::exit(1);
  }
  std::vector<std::string> inputs;
  for (const auto& c : data) {
    // Elements that are not objects or have no input are skipped. An input that is not a string
    // would make get throw.
    if (c.is_object() && c.contains("input")) inputs.push_back(c["input"].get<std::string>());
  }
  return inputs;
}

class Generator {
 public:
  std::string word(std::size_t min, std::size_t max) {
    constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789-";
    std::string out(pick(min, max), 'a');
    for (char& c : out) c = LETTERS[pick(0, LETTERS.size() - 2)];
    return out;
  }
  std::string token(std::size_t length) {
    constexpr std::string_view CHARS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out(length, 'a');
    // pick() includes its upper bound, hence the minus one: 64 characters give indexes 0 to 63.
    for (char& c : out) c = CHARS[pick(0, CHARS.size() - 1)];
    return out;
  }
  std::size_t pick(std::size_t min, std::size_t max) {
    return std::uniform_int_distribution<std::size_t>(min, max)(engine_);
  }
  std::string host() {
    // Six equally likely values: the first two hosts get one in six each, the default host four in
    // six.
    switch (pick(0, 5)) {
      case 0:
        return "console.dev.velto.app";
      case 1:
        return "console.velto.app:8443";
      default:
        return "console.velto.app";
    }
  }
  std::string path() {
    std::string out;
    for (std::size_t i = 0, n = pick(1, 4); i < n; ++i) {
      out.push_back('/');
      out += word(1, 12);
    }
    return out;
  }

  std::string console_address() {
    std::string out = "https://";
    out += host();
    out += "/desk";
    out += path();
    if (pick(0, 1)) {
      out.push_back('?');
      out += word(1, 6);
      out.push_back('=');
      out += word(0, 10);
    }
    if (pick(0, 3) == 0) {
      out += "&tab=";
      out += word(1, 8);
    }
    if (pick(0, 2) == 0) {
      out.push_back('#');
      out += word(1, 8);
    }
    return out;
  }
  std::string sign_in_start() {
    std::string out = "https://" + host() + "/api/auth/google/app/start";
    if (pick(0, 3) != 0) out += "?next=%2Fdesk%2F" + word(1, 10);
    return out;
  }
  std::string deep_link() {
    std::string out =
        "veltodesk://auth?code=" + token(pick(32, 64)) + "&state=" + token(pick(16, 40));
    // About one link in ten becomes a refusal. Both tokens above are already drawn by then, so the
    // engine has advanced in either case.
    if (pick(0, 9) == 0) out = "veltodesk://auth?error=access_denied&state=" + token(24);
    return out;
  }
  std::string code_exchange() {
    return "https://console.velto.app/api/auth/app/exchange?code=" + token(48) +
           "&state=" + token(24);
  }
  std::string update_install() {
    return "https://console.velto.app/__velto-desktop/update-install?return=%2Fdesk%2F" +
           word(1, 10) + "%3Fb%3D1";
  }

 private:
  // The seed is fixed, and each url_corpus() call makes a new Generator, so repeated calls start
  // from the same state.
  std::mt19937 engine_{20240601};
};

}  // namespace

std::vector<std::string> url_corpus() {
  std::vector<std::string> corpus = wpt_inputs();
  Generator g;
  for (int i = 0; i < GENERATED; ++i) {
    // Of every ten addresses five are console addresses, two deep links, one a sign-in start and
    // one a code exchange.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        corpus.push_back(g.console_address());
        break;
      case 5:
      case 6:
        corpus.push_back(g.deep_link());
        break;
      case 7:
        corpus.push_back(g.sign_in_start());
        break;
      case 8:
        corpus.push_back(g.code_exchange());
        break;
      default:
        // Only i ending in 9 gets here, so the two kinds alternate: 9 gives an install address, 19
        // the fixed manifest address, which draws nothing from the engine.
        corpus.push_back(i % 20 == 9 ? g.update_install()
                                     : "https://updates.velto.app/desktop/latest.json");
        break;
    }
  }
  return corpus;
}

}  // namespace velto_bench
