// The regular-expression engine behind URL patterns. Patterns produce
// ECMAScript regular-expression source (as a script engine would compile it
// with the "v" flag, plus "i" for ignoreCase); an engine compiles that source
// and runs it. The engine is injected so it can be swapped in tests and its
// gaps stay in one place.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct RegexError {
  std::string message;
};

struct RegexFlags {
  bool ignore_case = false;
};

// Captures of one successful match: element 0 is the whole match, element i
// capture group i; a group that took no part in the match is nullopt.
using RegexCaptures = std::vector<std::optional<std::string>>;

class CompiledRegex {
 public:
  virtual ~CompiledRegex() = default;
  // First match in `text`, searching from its start. A match that the engine
  // cannot finish within its resource limits counts as no match, and so does
  // text that is not valid UTF-8.
  virtual std::optional<RegexCaptures> match(std::string_view text) const = 0;
};

class RegexEngine {
 public:
  virtual ~RegexEngine() = default;
  // Compiles ECMAScript source in Unicode-sets mode. A source that the
  // ECMAScript grammar rejects, or that this engine cannot express, fails.
  virtual std::expected<std::unique_ptr<CompiledRegex>, RegexError> compile(
      std::string_view ecmascript_source, RegexFlags flags) const = 0;
};

// The engine built on PCRE2: it checks the source against the ECMAScript
// grammar and translates it to PCRE2 syntax first. What it cannot express,
// and so refuses:
// - lookbehind whose alternatives are not each of fixed length;
// - bounded quantifiers above 65535;
// - Unicode properties of strings (\p{RGI_Emoji} and the like), strings of
//   \q{...} in class intersections and subtractions, and the property
//   Changes_When_NFKC_Casefolded;
// - duplicate group names, even in different alternatives.
// Where it matches differently from a script engine:
// - property values (scripts) are checked by PCRE2, which also accepts
//   loose spellings that a script engine refuses;
// - captures inside a repeated group keep their value from an earlier
//   iteration when a later one does not set them;
// - an iteration of a group repeated with a minimum above zero may match the
//   empty string beyond that minimum (with a minimum of zero, empty
//   iterations are refused as a script engine does);
// - case-insensitive matching folds with PCRE2's Unicode tables, and does
//   not widen \p{...} classes to the other case.
const RegexEngine& pcre2_regex_engine();

}  // namespace web
