/*
 * Splits a URL pattern string into a list of tokens in one left-to-right pass. The main loop reads
 * a code point at the current index, then either emits a token directly or hands ":" and "(" to
 * the name and regexp scanners. Adding a token moves the index past the text it covers, and that
 * is how the loop advances. Errors share one path, where the policy decides between stopping and
 * recording an invalid-char token. Offsets count bytes of the input, not code points.
 */
#include "url_pattern_tokenizer.h"

#include "url_pattern_unicode.h"

namespace web::url_pattern {
namespace {

// Holds the state of a single scan. run() moves the token list out, so an instance serves for one
// call.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<TokenList, UrlPatternError> run();

 private:
  // Sets next index to `index`, then gets the next code point.
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // Reads at next_index_ without a bounds check of its own, so callers first make sure that input
  // remains.
  void get_next_code_point() {
    DecodedCodePoint decoded = decode_code_point(input_, next_index_);
    code_point_ = decoded.code_point;
    next_index_ += decoded.length;
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token records index_, the start of its source text including any prefix such as ":" or
    // "(", so it must be built before index_ moves. The value is copied out of the input.
    token_list_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // Strict patterns fail; lenient ones keep the text as an invalid-char token.
  std::expected<void, UrlPatternError> process_tokenizing_error(std::size_t next_position,
                                                                std::size_t value_position,
                                                                std::string_view what) {
    // This is the sole source of errors, so a scan under any other policy always yields a list.
    // There the scan resumes at next_position.
    if (policy_ == TokenizePolicy::Strict) {
      return std::unexpected(UrlPatternError{"invalid pattern: " + std::string(what) +
                                             " at offset " + std::to_string(value_position)});
    }
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return {};
  }

  std::expected<void, UrlPatternError> tokenize_name();
  std::expected<void, UrlPatternError> tokenize_regexp();

  std::string_view input_;
  TokenizePolicy policy_;
  TokenList token_list_;
  // Start of the token being scanned. It stays put while the scanners look ahead, and next_index_
  // runs in front of it.
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

std::expected<TokenList, UrlPatternError> Tokenizer::run() {
  // While tokenizer's index is less than tokenizer's input's code point length:
  while (index_ < input_.size()) {
    seek_and_get_next_code_point(index_);
    switch (code_point_) {
      case U'*':
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      case U'+':
      case U'?':
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      case U'\\': {
        // An escape at the very end has nothing to escape.
        if (next_index_ == input_.size()) {
          if (auto r = process_tokenizing_error(next_index_, index_, "incomplete escape"); !r) {
            return std::unexpected(r.error());
          }
          continue;
        }
        // The value leaves out the backslash but the position keeps it: "\:" at offset 0 gives
        // value ":", position 0, and the scan goes on at 2.
        std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      case U'{':
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      case U'}':
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      case U':':
        if (auto r = tokenize_name(); !r) return std::unexpected(r.error());
        continue;
      case U'(':
        if (auto r = tokenize_regexp(); !r) return std::unexpected(r.error());
        continue;
      default:
        add_token_with_default_position_and_length(TokenType::Char);
        continue;
    }
  }
  // Add a token with default length given "end", index and index.
  add_token_with_default_length(TokenType::End, index_, index_);
  return std::move(token_list_);
}

// For ":id/" at offset 0, name_start is 1 and name_position stops at 3, giving the value "id". The
// "/" that ended the name was read but not consumed, so run() seeks back to 3 and reads it again.
std::expected<void, UrlPatternError> Tokenizer::tokenize_name() {
  std::size_t name_position = next_index_;
  std::size_t name_start = name_position;
  while (name_position < input_.size()) {
    seek_and_get_next_code_point(name_position);
    bool first_code_point = name_position == name_start;
    if (!is_valid_name_code_point(code_point_, first_code_point)) break;
    // Moves only after a code point is accepted, so the rejected one stays outside the name.
    name_position = next_index_;
  }
  // If name position is less than or equal to name start: a ":" without a name.
  if (name_position <= name_start) {
    // Under the lenient policy only the ":" becomes the invalid-char token, and what follows is
    // tokenized as usual.
    return process_tokenizing_error(name_start, index_, "missing group name");
  }
  add_token_with_default_length(TokenType::Name, name_position, name_start);
  return {};
}

// Every failure here passes regexp_start as the next position, so a lenient scan marks just the
// "(" as invalid and tokenizes the group's contents again as ordinary pattern text.
std::expected<void, UrlPatternError> Tokenizer::tokenize_regexp() {
  // Counts open parentheses, starting with the "(" already read by run().
  std::size_t depth = 1;
  std::size_t regexp_position = next_index_;
  std::size_t regexp_start = regexp_position;
  while (regexp_position < input_.size()) {
    seek_and_get_next_code_point(regexp_position);
    // Only ASCII may stand in a regexp group.
    if (!is_ascii(code_point_)) {
      return process_tokenizing_error(regexp_start, index_, "non-ASCII character in regexp group");
    }
    // A group may not open with "?": that would make it a special group.
    if (regexp_position == regexp_start && code_point_ == U'?') {
      return process_tokenizing_error(regexp_start, index_, "regexp group starting with \"?\"");
    }
    if (code_point_ == U'\\') {
      if (regexp_position == input_.size() - 1) {
        return process_tokenizing_error(regexp_start, index_, "incomplete escape in regexp group");
      }
      // Consumes the escaped character together with its backslash, so "\)" or "\(" leaves depth
      // unchanged.
      get_next_code_point();
      if (!is_ascii(code_point_)) {
        return process_tokenizing_error(regexp_start, index_,
                                        "non-ASCII character in regexp group");
      }
      regexp_position = next_index_;
      continue;
    }
    if (code_point_ == U')') {
      --depth;
      if (depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (code_point_ == U'(') {
      ++depth;
      if (regexp_position == input_.size() - 1) {
        return process_tokenizing_error(regexp_start, index_, "unbalanced regexp group");
      }
      // A nested group must be a non-capturing or special group: "(?".
      std::size_t temporary_position = next_index_;
      get_next_code_point();
      if (code_point_ != U'?') {
        return process_tokenizing_error(regexp_start, index_,
                                        "capturing group inside regexp group");
      }
      // The read above was only a peek; stepping back lets the next pass handle the "?" as
      // ordinary content.
      next_index_ = temporary_position;
    }
    regexp_position = next_index_;
  }
  // Input ran out before the closing parenthesis, which includes a "(" at the very end, where the
  // loop never runs.
  if (depth != 0) {
    return process_tokenizing_error(regexp_start, index_, "unbalanced regexp group");
  }
  // The regexp length excludes the closing parenthesis.
  std::size_t regexp_length = regexp_position - regexp_start - 1;
  if (regexp_length == 0) {
    return process_tokenizing_error(regexp_start, index_, "empty regexp group");
  }
  add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  return {};
}

}  // namespace

std::expected<TokenList, UrlPatternError> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// The first code point has the stricter rule: a digit continues a name but cannot start one, so
// "a1" is accepted and "1a" is not.
bool is_valid_name_code_point(char32_t code_point, bool first) {
  // Identifier start: ID_Start, "$" or "_"; identifier part also takes
  // ID_Continue, ZWNJ and ZWJ.
  if (code_point == U'$' || code_point == U'_') return true;
  if (first) return is_id_start(code_point);
  return is_id_continue(code_point) || code_point == 0x200C || code_point == 0x200D;
}

}  // namespace web::url_pattern
