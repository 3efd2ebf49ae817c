// domain to ASCII beyond what toascii.json covers: Punycode against the
// sample strings of RFC 3492, the strict options, and input bytes that are
// not UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "web/url.h"

namespace {

std::optional<std::string> to_ascii(std::string_view domain, bool be_strict = false) {
  auto result = web::domain_to_ascii(domain, be_strict);
  return result ? std::optional(*result) : std::nullopt;
}

TEST(DomainToAscii, EncodesPunycodeSamples) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // RFC 3492 7.1 (B) Chinese (simplified), (L) Japanese with ASCII.
      {"\xE4\xBB\x96\xE4\xBB\xAC\xE4\xB8\xBA\xE4\xBB\x80\xE4\xB9\x88\xE4\xB8\x8D\xE8\xAF\xB4"
       "\xE4\xB8\xAD\xE6\x96\x87",
       "xn--ihqwcrb4cv8a8dqg056pqjye"},
      {"3\xE5\xB9\xB4"
       "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB\xE5\x85\x88\xE7\x94\x9F",
       "xn--3b-ww4c5e180e575a65lsy2b"},
      // Korean, with an ideographic full stop (U+3002), mapped to ".", between
      // labels; the values agree with an independent Punycode encoder.
      {"\xEB\xB2\xA8\xED\x86\xA0\xE3\x80\x82\xEC\xBD\x98\xEC\x86\x94", "xn--il3bm79a.xn--im4bt5w"},
      // Upper case maps to lower case before encoding; ASCII labels stay.
      {"B\xC3\x9C"
       "CHER.velto.app",
       "xn--bcher-kva.velto.app"},
      // A Punycode label given with other non-ASCII labels is checked and
      // kept.
      {"xn--bcher-kva.\xC3\xBC", "xn--bcher-kva.xn--tda"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(to_ascii(input), expected) << input;
  }
}

TEST(DomainToAscii, RejectsWhatUts46Rejects) {
  const std::vector<std::string> cases = {
      // A Punycode label that decodes to a disallowed code point (U+0080).
      "xn--a.\xC3\xBC",
      // A Punycode label that decodes to ASCII only.
      "xn--abc-.\xC3\xBC",
      // Text that is not UTF-8 decodes to U+FFFD, which is disallowed.
      "\xFF.velto.app",
      "caf\xC3",
      // A label that starts with a combining mark.
      "\xCC\x81"
      "a.com",
      // Right-to-left and left-to-right text in one label.
      "\xD7\x90"
      "a.com",
      // Everything ignored: nothing is left.
      "\xC2\xAD",
  };
  for (const auto& input : cases) {
    EXPECT_EQ(to_ascii(input), std::nullopt) << input;
  }
}

TEST(DomainToAscii, StrictModeAddsHyphenStd3AndLengthChecks) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  struct Case {
    std::string input;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  };
  const std::vector<Case> cases = {
      {"Velto.App", "velto.app", "velto.app"},
      {"velto.app.", "velto.app.", "velto.app."},
      {"-x.com", "-x.com", std::nullopt},
      {"ab--c.com", "ab--c.com", std::nullopt},
      {"a_b.com", "a_b.com", std::nullopt},
      {"a..com", "a..com", std::nullopt},
      {label63 + ".com", label63 + ".com", label63 + ".com"},
      {label64 + ".com", label64 + ".com", std::nullopt},
      // Strict mode runs ASCII through UTS #46 as well, Punycode checks
      // included.
      {"xn--a.com", "xn--a.com", std::nullopt},
      {"xn--bcher-kva.com", "xn--bcher-kva.com", "xn--bcher-kva.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_ascii(c.input, false), c.lenient) << c.input;
    EXPECT_EQ(to_ascii(c.input, true), c.strict) << c.input;
  }
}

}  // namespace
