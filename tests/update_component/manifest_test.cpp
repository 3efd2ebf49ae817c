/*
 * Checks what the updater accepts from an update endpoint and how it builds the endpoint's
 * address. Manifests are written as JSON literals, parsed and given to read_release_manifest();
 * good ones are compared member by member, bad ones go through expect_error(), which matches the
 * message in full or by its beginning. Separate tests cover placeholder substitution in URLs, the
 * escaping of the current version and the date check used for publication dates.
 */
#include "manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "rfc3339.h"
#include "semver.h"

namespace velto_desk {
namespace {

using nlohmann::json;

TEST(Placeholders, BothFormsAreReplacedWithTheBuildsValues) {
  // The version is escaped before it goes in, because the substitution is expected to insert the
  // values as they are.
  PlaceholderValues values{encode_current_version("0.2.0"), "linux", "x86_64", "app"};
  // %7B%7B and %7D%7D are the percent-encoded forms of {{ and }}, which a URL may contain after it
  // has been normalized. One URL can mix both forms and repeat a placeholder.
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://u.example/desktop/latest.json", "https://u.example/desktop/latest.json"},
      {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.example/linux/x86_64/0.2.0"},
      {"https://u.example/d?v={{current_version}}&t={{target}}-{{arch}}&b={{bundle_type}}",
       "https://u.example/d?v=0.2.0&t=linux-x86_64&b=app"},
      {"https://u.example/%7B%7Bbundle_type%7D%7D/{{bundle_type}}", "https://u.example/app/app"},
      // A value never reintroduces a placeholder of an earlier pass.
      {"https://u.example/{{target}}{{target}}", "https://u.example/linuxlinux"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(substitute_placeholders(c.url, values), c.expected) << c.url;
}

TEST(Placeholders, CurrentVersionEncoding) {
  EXPECT_EQ(encode_current_version("0.2.0"), "0.2.0");
  // A plain "+" in a query is often read as a space, which would turn 1.0.0+5 into another text.
  EXPECT_EQ(encode_current_version("1.0.0+5"), "1.0.0%2B5");
  EXPECT_EQ(encode_current_version("1.0.0-rc.1+a.b"), "1.0.0-rc.1%2Ba.b");
  // Control characters are escaped byte by byte, including 0x7F, which lies above the printable
  // range.
  EXPECT_EQ(encode_current_version(std::string("1\x01\x1f\x7f", 4)), "1%01%1F%7F");
  // A character outside ASCII gives one escape for each of its UTF-8 bytes, here two.
  EXPECT_EQ(encode_current_version("1\xc3\xa9"), "1%C3%A9");
  // Space, "/" and "?" pass through, so this is not a general URL encoder.
  EXPECT_EQ(encode_current_version("a b/c?"), "a b/c?");
}

struct Bad {
  const char* manifest;
  const char* error;  // the message, or its beginning when it ends in "*"
};

// A fatal assertion here leaves only this function, so the caller's loop goes on with the next
// case.
void expect_error(const Bad& c) {
  auto result = read_release_manifest(json::parse(c.manifest));
  ASSERT_FALSE(result) << c.manifest;
  std::string expected = c.error;
  if (expected.ends_with('*')) {
    // Removes the marker, leaving the text the message must begin with.
    expected.pop_back();
    EXPECT_TRUE(result.error().message.starts_with(expected))
        << c.manifest << " gave " << result.error().message;
  } else {
    EXPECT_EQ(result.error().message, expected) << c.manifest;
  }
}

// The version has two leading "v"s, which are both dropped, while the pre-release and build parts
// stay. The date comes back as the original text, with its fraction and offset.
TEST(Manifest, ReadsEveryMember) {
  auto result = read_release_manifest(json::parse(R"({
    "version": "vv0.3.0-beta.1+7", "notes": "Fixes", "pub_date": "2026-01-31T12:00:00.5+09:00",
    "platforms": {"linux-x86_64": {"url": "https://u.example/p.tar.gz", "signature": "c2ln"}}})"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(format_semver(result->version), "0.3.0-beta.1+7");
  EXPECT_EQ(result->notes, "Fixes");
  EXPECT_EQ(result->pub_date, "2026-01-31T12:00:00.5+09:00");
  ASSERT_TRUE(result->platforms);
  EXPECT_EQ(result->platforms->at("linux-x86_64").url, "https://u.example/p.tar.gz");
  EXPECT_EQ(result->platforms->at("linux-x86_64").signature, "c2ln");
}

// "name" alone fills the version, and a manifest without any package is still valid: the missing
// parts are left unset, not empty.
TEST(Manifest, NameIsAnAliasAndTopLevelPackageIsOptional) {
  auto result = read_release_manifest(json::parse(R"({"name": "1.0.0"})"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(format_semver(result->version), "1.0.0");
  EXPECT_FALSE(result->url);
  EXPECT_FALSE(result->signature);
  EXPECT_FALSE(result->platforms);
  auto top = read_release_manifest(
      json::parse(R"({"version": "1.0.0", "url": "https://u.example/a b", "signature": "s"})"));
  ASSERT_TRUE(top) << top.error().message;
  // The URL is returned in normalized form, so the space has become %20.
  EXPECT_EQ(top->url, "https://u.example/a%20b");
  EXPECT_EQ(top->signature, "s");
}

TEST(Manifest, RefusesWhatBreaksARule) {
  // Points that are easy to miss: "v" leaves nothing once the prefix is gone, "version" and "name"
  // together are a duplicate even when equal, and February 30 is refused although its digits fit
  // the pattern. A bad platform "b" makes the whole manifest fail despite a good "a", and the
  // message gives the path to the member.
  const Bad cases[] = {
      {R"([])", "invalid type: a sequence, expected an update manifest object*"},
      {R"({})", "missing field `version`"},
      {R"({"notes": "x"})", "missing field `version`"},
      {R"({"version": 3})", "invalid type: number `3`, expected a version string*"},
      {R"({"version": "0.3"})", "invalid value for `version`: *"},
      {R"({"version": "v"})", "invalid value for `version`: *"},
      {R"({"version": " 0.3.0"})", "invalid value for `version`: *"},
      {R"({"version": "0.3.0", "name": "0.3.0"})", "duplicate field `version`"},
      {R"({"version": "0.3.0", "notes": 1})",
       "invalid type: number `1`, expected a string at `notes`"},
      {R"({"version": "0.3.0", "pub_date": "yesterday"})", "invalid value for `pub_date`: *"},
      {R"({"version": "0.3.0", "pub_date": "2026-02-30T00:00:00Z"})",
       "invalid value for `pub_date`: *"},
      {R"({"version": "0.3.0", "pub_date": 5})", "invalid type: *"},
      {R"({"version": "0.3.0", "platforms": []})", "invalid type: a sequence*"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "missing field `url` at `platforms.linux-x86_64`"},
      {R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://u.example/p"}}})",
       "missing field `signature` at `platforms.linux-x86_64`"},
      {R"({"version": "0.3.0", "platforms": {"a": {"url": "https://u.example/p", "signature": "s"},
          "b": {"url": "/relative", "signature": "s"}}})",
       "invalid value for `platforms.b.url`: *"},
      {R"({"version": "0.3.0", "platforms": {"a": {"url": 1, "signature": "s"}}})",
       "invalid type: *"},
      {R"({"version": "0.3.0", "platforms": {"a": "https://u.example/p"}})", "invalid type: *"},
      {R"({"version": "0.3.0", "url": "not a url", "signature": "s"})",
       "invalid value for `url`: *"},
      {R"({"version": "0.3.0", "url": "https://u.example/p", "signature": false})",
       "invalid type: *"},
  };
  for (const auto& c : cases) expect_error(c);
}

TEST(Manifest, PlatformsWinOverTopLevelPackage) {
  // A bad top-level URL does not matter when "platforms" is there.
  auto result = read_release_manifest(json::parse(R"({"version": "0.3.0", "url": "nope",
      "platforms": {"linux-x86_64": {"url": "https://u.example/p", "signature": "s"}}})"));
  ASSERT_TRUE(result) << result.error().message;
  // The top-level URL is not even kept, so a caller cannot pick it by mistake.
  EXPECT_FALSE(result->url);
}

TEST(Rfc3339, AcceptsDateTimesWithOffsets) {
  // Covers lower-case "t" and "z", February 29 in a leap year, the leap second 23:59:60, a
  // nine-digit fraction and the first year.
  for (const char* text : {"2026-01-31T12:00:00Z", "2026-01-31t12:00:00z", "2024-02-29T23:59:60Z",
                           "2026-01-31T12:00:00.123456789-05:30", "0001-01-01T00:00:00+00:00"}) {
    EXPECT_TRUE(check_rfc3339(text)) << text;
  }
}

TEST(Rfc3339, RefusesOtherForms) {
  // Among these are a missing offset, a space instead of "T", February 29 in 2025, hour 24, a
  // point without digits, an offset without its colon, a two-digit year and text after the end.
  for (const char* text :
       {"", "2026-01-31", "2026-01-31T12:00:00", "2026-01-31 12:00:00Z", "2026-13-01T00:00:00Z",
        "2025-02-29T00:00:00Z", "2026-01-31T24:00:00Z", "2026-01-31T12:60:00Z",
        "2026-01-31T12:00:00.Z", "2026-01-31T12:00:00+0900", "2026-01-31T12:00:00+24:00",
        "26-01-31T12:00:00Z", "2026-01-31T12:00:00Zjunk"}) {
    auto result = check_rfc3339(text);
    EXPECT_FALSE(result) << text;
    // EXPECT_FALSE does not stop the test, and an accepted text has no error to read.
    if (!result) {
      EXPECT_FALSE(result.error().message.empty());
    }
  }
}

}  // namespace
}  // namespace velto_desk
