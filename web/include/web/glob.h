// Whole-text glob patterns, as used for window and web-view labels and for
// the opener's URL scope:
//   "*"      any run of characters, "/" included (also the empty run);
//   "?"      exactly one character;
//   "[...]"  one character of a set: single characters and ranges "a-z";
//            "!" or "^" first negates the set; "]" first is a member, and
//            so is "-" first or last.
// Every other character matches itself, case-sensitively. Characters are
// Unicode code points of UTF-8 text (a byte that is not part of valid UTF-8
// counts as one character).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct GlobError {
  std::string message;
};

class Glob {
 public:
  // Fails on an unterminated "[" set and on a range whose end comes before
  // its start.
  static std::expected<Glob, GlobError> parse(std::string_view pattern);

  // Whether the pattern matches the whole of `text`.
  bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }

  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Element {
    enum class Kind { Literal, AnyCharacter, AnyRun, Set };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

 private:
  Glob() = default;
  std::string source_;
  std::vector<Element> elements_;
};

}  // namespace web
