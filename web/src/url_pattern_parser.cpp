/*
 * Parses a pattern string into a list of parts, and turns such a list into a regular expression
 * with its group names or back into a pattern string. The parser works on strict tokens and
 * collects literal text until a group or the end forces it out as one fixed-text part. Literal
 * text, prefixes and suffixes go through the encoding callback on the way, while regexps do not.
 * Wildcards are kept as part types without a value, so both generators need the same options that
 * the list was parsed with.
 */
#include "url_pattern_parser.h"

#include <algorithm>
#include <optional>

#include "url_pattern_tokenizer.h"
#include "url_pattern_unicode.h"

namespace web::url_pattern {
namespace {

std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::ZeroOrMore:
      return "*";
    case PartModifier::Optional:
      return "?";
    case PartModifier::OneOrMore:
      return "+";
    case PartModifier::None:
      break;
  }
  return "";
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The text must not be empty; both callers check that first.
char32_t first_code_point(std::string_view text) { return decode_code_point(text, 0).code_point; }

// Holds the state of one parse. The token pointers passed between the methods point into
// token_list_, which therefore must not change during run(). The options and the callback are held
// by reference and have to outlive the parser.
class PatternParser {
 public:
  PatternParser(TokenList token_list, const PatternOptions& options, const EncodingCallback& encode)
      : token_list_(std::move(token_list)),
        encode_(encode),
        options_(options),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  std::expected<PartList, UrlPatternError> run();

 private:
  // Moves on only when the type fits, so callers can try one type after another at the same token.
  const Token* try_to_consume_token(TokenType type) {
    // The token list always ends in an "end" token, which the loop never
    // consumes except through consume_required_token(End).
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  // After a name, "*" is left alone because it is the name's modifier, as in ":id*". Without a
  // name it is a wildcard, so in "**" the first is the wildcard and the second its modifier.
  const Token* try_to_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_to_consume_token(TokenType::Regexp);
    if (name_token == nullptr && token == nullptr)
      token = try_to_consume_token(TokenType::Asterisk);
    return token;
  }

  const Token* try_to_consume_modifier_token() {
    if (const Token* token = try_to_consume_token(TokenType::OtherModifier)) return token;
    return try_to_consume_token(TokenType::Asterisk);
  }

  // Used where the syntax leaves no choice. The error names the token found instead and its offset
  // in the pattern.
  std::expected<const Token*, UrlPatternError> consume_required_token(TokenType type) {
    if (const Token* token = try_to_consume_token(type)) return token;
    const Token& found = token_list_[index_];
    return std::unexpected(UrlPatternError{"invalid pattern: unexpected \"" + found.value +
                                           "\" at offset " + std::to_string(found.index)});
  }

  // Stops at the first token that is neither a plain nor an escaped character, and returns an
  // empty string if that is the first one. Token values carry no escape, so "\:" contributes ":".
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_to_consume_token(TokenType::Char);
      if (token == nullptr) token = try_to_consume_token(TokenType::EscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // Turns the collected text into one part, so that the callback sees a whole run of text and not
  // single characters. With nothing collected it does nothing, which makes repeated calls
  // harmless.
  std::expected<void, UrlPatternError> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded_value = encode_(pending_fixed_value_);
    if (!encoded_value) return std::unexpected(encoded_value.error());
    pending_fixed_value_.clear();
    part_list_.push_back(Part{.type = PartType::FixedText,
                              .value = std::move(*encoded_value),
                              .modifier = PartModifier::None,
                              .name = {},
                              .prefix = {},
                              .suffix = {}});
    return {};
  }

  std::expected<void, UrlPatternError> add_part(std::string_view prefix, const Token* name_token,
                                                const Token* regexp_or_wildcard_token,
                                                std::string_view suffix,
                                                const Token* modifier_token);

  // Fixed-text parts have an empty name and so never clash with a group.
  bool is_duplicate_name(std::string_view name) const {
    return std::ranges::any_of(part_list_, [&](const Part& part) { return part.name == name; });
  }

  TokenList token_list_;
  // Applied to literal text only; an error from it ends the parse.
  const EncodingCallback& encode_;
  const PatternOptions& options_;
  // Compared with each group's regexp, to recognise a segment wildcard that was written out in
  // full.
  std::string segment_wildcard_regexp_;
  PartList part_list_;
  // Literal text not yet turned into a part. It must be emitted before a group is added, or the
  // parts would be out of order.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  // Counts unnamed groups only: the groups in ":id(x)(y)(z)" are named "id", "0" and "1".
  std::size_t next_numeric_name_ = 0;
};

// With the pathname options, "/a/:id?" first collects "/" and "a" as fixed text. The second "/" is
// followed by a name, so it becomes that group's prefix. The text "/a" is then emitted as a part,
// followed by an optional segment wildcard "id" with the prefix "/".
std::expected<PartList, UrlPatternError> PatternParser::run() {
  while (index_ < token_list_.size()) {
    // Look for the sequence <prefix char><name><regexp><modifier> ...
    const Token* char_token = try_to_consume_token(TokenType::Char);
    const Token* name_token = try_to_consume_token(TokenType::Name);
    const Token* regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
    // ... and when it holds a name or a regexp, it is a matching group.
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string prefix;
      if (char_token != nullptr) prefix = char_token->value;
      // Only the options' prefix code point is taken as a group's prefix;
      // any other character stays fixed text.
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // Has to follow the check above, which may still have added the character before the group
      // to the fixed text.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
      const Token* modifier_token = try_to_consume_modifier_token();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !r) {
        return std::unexpected(r.error());
      }
      continue;
    }
    // Otherwise a char or an escaped char is fixed text.
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_to_consume_token(TokenType::EscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // Then look for a group: "{" prefix name regexp suffix "}" modifier.
    if (try_to_consume_token(TokenType::Open) != nullptr) {
      // Inside braces the whole text before the name or regexp is the prefix, whatever the options
      // say, so "{ab:id}" has the prefix "ab".
      std::string prefix = consume_text();
      name_token = try_to_consume_token(TokenType::Name);
      regexp_or_wildcard_token = try_to_consume_regexp_or_wildcard_token(name_token);
      std::string suffix = consume_text();
      // Braces do not nest: in "{a{b}}" the second "{" stands where "}" is required, and the
      // pattern is rejected.
      if (auto r = consume_required_token(TokenType::Close); !r) return std::unexpected(r.error());
      const Token* modifier_token = try_to_consume_modifier_token();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
          !r) {
        return std::unexpected(r.error());
      }
      continue;
    }
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
    // Any token that fits nowhere ends up here as an error, such as the "+" in "a+", which has no
    // group to modify. Consuming the end token moves index_ past the list and so ends the loop.
    if (auto r = consume_required_token(TokenType::End); !r) return std::unexpected(r.error());
  }
  return std::move(part_list_);
}

// Adds the part for one group, or extends the fixed text when the group is only text. Null
// pointers stand for the pieces that the pattern did not have.
std::expected<void, UrlPatternError> PatternParser::add_part(std::string_view prefix,
                                                             const Token* name_token,
                                                             const Token* regexp_or_wildcard_token,
                                                             std::string_view suffix,
                                                             const Token* modifier_token) {
  PartModifier modifier = PartModifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::Optional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::ZeroOrMore;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::OneOrMore;
    }
  }
  // A group of plain text without a modifier is just more fixed text.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
      modifier == PartModifier::None) {
    // Adding to the collected text merges neighbours: "{ab}c" ends as the single fixed part "abc".
    pending_fixed_value_ += prefix;
    return {};
  }
  // From here on a new part may be added, so the text before it has to be emitted first: "a{b}?"
  // gives "a" and then an optional "b".
  if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
  // Plain text with a modifier: a fixed-text part of its own.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    // Here suffix is empty: consume_text() took all the text into the prefix.
    if (prefix.empty()) return {};
    auto encoded_value = encode_(prefix);
    if (!encoded_value) return std::unexpected(encoded_value.error());
    part_list_.push_back(Part{.type = PartType::FixedText,
                              .value = std::move(*encoded_value),
                              .modifier = modifier,
                              .name = {},
                              .prefix = {},
                              .suffix = {}});
    return {};
  }
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    // A name alone, such as ":id", matches up to the next delimiter.
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
    regexp_value = FULL_WILDCARD_REGEXP_VALUE;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::Regexp;
  // A regexp written out as one of the wildcards is that wildcard.
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::SegmentWildcard;
    // The value is dropped because the generators build it again from the type and the options.
    // Only PartType::Regexp keeps one.
    regexp_value.clear();
  } else if (regexp_value == FULL_WILDCARD_REGEXP_VALUE) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else {
    // An unnamed group gets the next number as its name.
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // Numbers come from the counter and names from the pattern, but both share one list, in which a
  // name identifies one group.
  if (is_duplicate_name(name)) {
    return std::unexpected(
        UrlPatternError{"invalid pattern: duplicate group name \"" + name + "\""});
  }
  // Prefix and suffix are literal text and are encoded separately from the regexp. Either may be
  // empty.
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
  part_list_.push_back(Part{.type = type,
                            .value = std::move(regexp_value),
                            .modifier = modifier,
                            .name = std::move(name),
                            .prefix = std::move(*encoded_prefix),
                            .suffix = std::move(*encoded_suffix)});
  return {};
}

}  // namespace

PatternOptions default_options() { return {}; }

// A name stops at ".", so it covers one label of the host. With no prefix code point, the "." in
// "a.:b" stays fixed text.
PatternOptions hostname_options() { return {.delimiter_code_point = ".", .prefix_code_point = ""}; }

// With "/" as the prefix, the slash in "/a/:id?" belongs to the optional group, so the pattern
// matches "/a" as well as "/a/1".
PatternOptions pathname_options() {
  return {.delimiter_code_point = "/", .prefix_code_point = "/"};
}

// Tokenising is strict here, so malformed syntax fails before the parser runs. The parser only
// lives for this one expression, while the referenced options and callback are still valid.
std::expected<PartList, UrlPatternError> parse_pattern_string(std::string_view input,
                                                              const PatternOptions& options,
                                                              const EncodingCallback& encode) {
  auto token_list = tokenize(input, TokenizePolicy::Strict);
  if (!token_list) return std::unexpected(token_list.error());
  return PatternParser(std::move(*token_list), options, encode).run();
}

// The match is lazy and needs at least one character. With "/" as delimiter it gives "[^\/]+?".
// With an empty delimiter it gives "[^]+?", which matches any character in ECMAScript.
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// Anchors the expression at both ends, so a component has to match as a whole. Names are listed in
// the order in which their captures open. The extra groups are written as "(?:...)" so that they
// add no capture and do not shift that order.
RegularExpressionAndNameList generate_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options) {
  std::string result = "^";
  std::vector<std::string> name_list;
  for (const Part& part : part_list) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_to_string(part.modifier);
      }
      continue;
    }
    name_list.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = FULL_WILDCARD_REGEXP_VALUE;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
        result += "(" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
      } else {
        // The modifier goes inside the capture, so that it spans all repetitions. On "aaa",
        // "((?:a)+)" captures "aaa", whereas "(a)+" would capture only the last "a".
        result += "((?:" + regexp_value + ")";
        result += modifier_to_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
      // The modifier applies to the whole wrapper, so prefix and suffix come and go with the
      // value. With the pathname options, "/:id?" becomes "(?:\/([^\/]+?))?", and the name is
      // captured without its slash.
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // A repeated group with a prefix or suffix: the first occurrence is
    // captured together with the repetitions, each separated by suffix and
    // prefix.
    result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value +
              ")(?:" + escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) +
              "(?:" + regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
    // The wrapper needs one occurrence, which is right for "+"; "*" makes it optional. With the
    // pathname options, "/:id+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which on "/a/b"
    // captures "a/b".
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(name_list)};
}

// Writes the parts back in pattern syntax. Braces, escapes and written-out wildcards are added
// where the plain form would be split differently when parsed again, which is why the neighbouring
// parts are looked at.
std::string generate_pattern_string(const PartList& part_list, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        // The value is already encoded, so only characters with a meaning in pattern syntax are
        // escaped.
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // add_part() names unnamed groups with numbers, so a leading digit marks a name that must not
    // be written out. Parts other than fixed text have a name that is not empty.
    bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A segment wildcard followed directly by text that could continue its
    // name, or by an unnamed group, needs braces to keep them apart.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::FixedText) {
        // The pattern "{:id}foo" keeps its braces, because ":idfoo" would be one longer name.
        needs_grouping = !next_part->value.empty() &&
                         is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        // In "{:id}(x)" the second group is unnamed. Without the braces, "(x)" would be read as
        // the regexp of "id".
        needs_grouping = is_ascii_digit(next_part->name[0]);
      }
    }
    // A group without prefix after fixed text ending in the prefix code point
    // would otherwise take that code point as its prefix when parsed again.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::FixedText && !options.prefix_code_point.empty() &&
        previous_part->value.ends_with(options.prefix_code_point)) {
      // With the pathname options, "{/}:id" is the fixed text "/" and a group without prefix. It
      // is written as "/{:id}", since "/:id" would make the slash a prefix.
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no short form. When parsed again, add_part() recognises
      // the written-out regexp and restores the type.
      result += "(" + generate_segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!custom_name && (previous_part == nullptr || previous_part->type == PartType::FixedText ||
                           previous_part->modifier != PartModifier::None || needs_grouping ||
                           !part.prefix.empty())) {
        // Directly after a group without a modifier, or after this part's own name, "*" would be
        // read as a modifier. In those cases the regexp is written in parentheses instead.
        result += "*";
      } else {
        result += "(" + std::string(FULL_WILDCARD_REGEXP_VALUE) + ")";
      }
    }
    // A suffix that could continue a custom name is escaped.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      // In "{:id\s}" the name is "id" and the suffix "s"; without the backslash the name would be
      // "ids". No character that can continue a name is escaped by escape_pattern_string(), so
      // there is no double backslash.
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  return result;
}

// Makes literal text safe to place in a pattern: "a+b" becomes "a\+b". Working byte by byte does
// not harm UTF-8, because the bytes of a multi-byte character are never equal to these ASCII ones.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Covers more characters than the pattern version, such as "." and "$", so "a.b" becomes "a\.b".
// The "/" needs its escape inside the class that generate_segment_wildcard_regexp() builds, where
// the "v" flag does not allow it bare.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

}  // namespace web::url_pattern
