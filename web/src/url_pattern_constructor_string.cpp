// The constructor string parser: splits a whole-URL pattern string into the
// pattern strings of its components.
#include <optional>
#include <string>

#include "url_pattern_canonicalize.h"
#include "url_pattern_component.h"
#include "url_pattern_tokenizer.h"
#include "url_pattern_unicode.h"
#include "web/url_pattern.h"

namespace web {
namespace {

using url_pattern::Token;
using url_pattern::TokenList;
using url_pattern::TokenType;

// Init lasts until a ":" shows that there is a protocol, and Authority until it is known whether a
// user name or the hostname comes first. Neither of them, nor Done, has text of its own to record.
enum class ConstructorStringParserState {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done,
};
using State = ConstructorStringParserState;

// Finds the component boundaries by walking the tokens with a state. component_start_ marks the
// first token of the component being read, and change_state() stores the text from there up to the
// current token. Some components are recognised only by what follows them, such as a protocol by
// its ":" or a user name by its "@". For these the parser reads ahead in Init or Authority, then
// goes back to component_start_ and reads the same tokens again in the right state.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, TokenList token_list, const RegexEngine& engine)
      : input_(input), token_list_(std::move(token_list)), engine_(engine) {}

  std::expected<UrlPatternInit, UrlPatternError> run();

 private:
  // The increment must be 0 here, or the step at the end of the pass in run() would skip the first
  // token of the component.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // Unlike change_state(), this records no text and leaves component_start_ alone, because the
  // tokens read so far are about to be read again.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lets callers look ahead without a bounds check, as next_is_authority_slashes() does with up to
  // two tokens past the current one. The list must not be empty.
  const Token& get_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    // Past the end is the "end" token, which always closes the list.
    return token_list_.back();
  }

  // A code point of the given value that is written literally: neither part
  // of a pattern construct nor special in the pattern syntax.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = get_safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_search_prefix() const {
    // An escaped "\?" is caught here and starts the search whatever precedes it, so "/:id\?q" has
    // the pathname "/:id".
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (token_list_[token_index_].value != "?") return false;
    // A "?" modifier token starts the search only when it cannot be a
    // modifier of what precedes it.
    if (token_index_ == 0) return true;
    // In "/a?b" the token before "?" is a plain character, so the search starts there. In "/:id?b"
    // it is a Name, so the "?" stays in the pathname as a modifier.
    const Token& previous_token = get_safe_token(token_index_ - 1);
    return previous_token.type != TokenType::Name && previous_token.type != TokenType::Regexp &&
           previous_token.type != TokenType::Close && previous_token.type != TokenType::Asterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return token_list_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  std::string make_component_string() const {
    const Token& token = token_list_[token_index_];
    std::size_t component_start_input_index = get_safe_token(component_start_).index;
    std::size_t end_index = token.index;
    return std::string(
        input_.substr(component_start_input_index, end_index - component_start_input_index));
  }

  // Returns null for the states without a component. change_state() rules these out before it
  // dereferences the result.
  std::optional<std::string>* result_member(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      case State::Init:
      case State::Authority:
      case State::Done:
        break;
    }
    return nullptr;
  }

  void change_state(State new_state, std::size_t skip);

  // Has to run while the current token is the protocol's ":" and component_start_ is still its
  // first token, that is, before change_state() moves both. The protocol may itself be a pattern
  // such as "http{s}?", so it is compiled and matched rather than compared as text.
  std::expected<void, UrlPatternError> compute_protocol_matches_a_special_scheme_flag() {
    std::string protocol_string = make_component_string();
    auto protocol_component =
        url_pattern::compile_component(protocol_string, url_pattern::canonicalize_protocol,
                                       url_pattern::default_options(), engine_);
    if (!protocol_component) return std::unexpected(protocol_component.error());
    if (url_pattern::protocol_component_matches_special_scheme(*protocol_component)) {
      protocol_matches_a_special_scheme_flag_ = true;
    }
    return {};
  }

  // A view of the text the tokens were made from. Token indexes are offsets into it, so it must
  // outlive the parser.
  std::string_view input_;
  TokenList token_list_;
  const RegexEngine& engine_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  // How far run() moves on after a pass: 1 normally, 0 when a rewind or a state change has already
  // placed token_index_.
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Above 0 inside "[...]", where a ":" belongs to an IPv6 address and does not start the port.
  std::size_t hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_a_special_scheme_flag_ = false;
  State state_ = State::Init;
};

// Closes the current component and opens the next one; skip is the number of separator tokens to
// drop between them. The text must be recorded first, since it is measured from the old
// component_start_ and token_index_.
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  // Leaving a component's state records the text it spans.
  if (state_ != State::Init && state_ != State::Authority && state_ != State::Done) {
    *result_member(state_) = make_component_string();
  }
  // From Init nothing is filled in, so a relative string leaves its earlier components absent and
  // open to the base URL. On the way to Done nothing is filled in either, so components after the
  // last one given stay absent.
  if (state_ != State::Init && new_state != State::Done) {
    auto before = [&](std::initializer_list<State> states) {
      for (State s : states) {
        if (state_ == s) return true;
      }
      return false;
    };
    // Components skipped over between two given ones are empty, not
    // wildcards: "https://host?q" has an empty port and the root path.
    if (before({State::Protocol, State::Authority, State::Username, State::Password}) &&
        (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
         new_state == State::Hash) &&
        !result_.hostname) {
      // This also covers a protocol with no authority, which goes straight to the pathname. Its
      // hostname becomes empty, and run() then gives it an empty port too.
      result_.hostname = "";
    }
    if (before({State::Protocol, State::Authority, State::Username, State::Password,
                State::Hostname, State::Port}) &&
        (new_state == State::Search || new_state == State::Hash) && !result_.pathname) {
      result_.pathname = protocol_matches_a_special_scheme_flag_ ? "/" : "";
    }
    if (before({State::Protocol, State::Authority, State::Username, State::Password,
                State::Hostname, State::Port, State::Pathname}) &&
        new_state == State::Hash && !result_.search) {
      result_.search = "";
    }
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

// Each pass looks at one token, and the order of the checks matters: the end token first, then
// braces, then the separators of the current state. Treating the end first means that it is seen
// even inside a "{" that was never closed.
std::expected<UrlPatternInit, UrlPatternError> ConstructorStringParser::run() {
  while (token_index_ < token_list_.size()) {
    // Each pass moves on by token_increment; changing state sets it to 0
    // because the skip has already moved the index.
    token_increment_ = 1;
    if (token_list_[token_index_].type == TokenType::End) {
      if (state_ == State::Init) {
        // Without a protocol the string is relative: a hash, a search or a
        // pathname, resolved against the base URL.
        rewind();
        if (is_hash_prefix()) {
          // The skip of 1 drops the "#" itself, so "#top" yields the hash "top".
          change_state(State::Hash, 1);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else {
          // A pathname has no separator to drop, so its first token is kept.
          change_state(State::Pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::Authority) {
        // "//" without a "@": it was all hostname.
        rewind_and_set_state(State::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      // Records the text of the last component, which no separator follows.
      change_state(State::Done, 0);
      break;
    }
    // Text inside "{...}" belongs to the current component.
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (is_group_close()) {
        // The closing brace itself goes on to the switch below, where it matches none of the
        // separators.
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::Init:
        // The pass that found the ":" only proves that a protocol exists. Its tokens are read
        // again in the Protocol state, which stops at the same ":".
        if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r) {
            return std::unexpected(r.error());
          }
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            // Drops ":", "/" and "/" together, so the authority starts right after them.
            skip = 3;
          } else if (protocol_matches_a_special_scheme_flag_) {
            // A special scheme has an authority even without slashes: in "https:{host}" only the
            // ":" is skipped and the group is read as part of the authority.
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::Authority:
        // An "@" found before any "/", "?" or "#" means that the text from component_start_ holds
        // credentials. Otherwise that text is the hostname, with a port perhaps, and is read again
        // as such.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          // There was no ":" before the "@", so the password stays absent rather than empty.
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          // In "[::1]:8080" the colons inside the brackets are passed over at depth 1. After "]"
          // the depth is 0 again, and the next ":" starts the port.
          change_state(State::Port, 1);
        } else if (is_pathname_start()) {
          // The skip is 0 because the "/" is part of the pathname, whereas "?" and "#" are
          // dropped.
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) change_state(State::Hash, 1);
        break;
      case State::Hash:
        break;
      case State::Done:
        break;  // the loop ends when this state is entered
    }
    token_index_ += token_increment_;
  }
  // A hostname without a port means the default port, not any port.
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

// Splits the string but resolves nothing: the base URL is only stored in the result for later
// processing. Both the tokenizer and the parser must be given the same converted text, because
// token indexes refer to it. Tokenising is lenient since URL punctuation need not be valid pattern
// syntax; the InvalidChar tokens count as literal characters when separators are looked for.
std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url, const RegexEngine& engine) {
  std::string text = url_pattern::to_scalar_value_string(input);
  auto token_list = url_pattern::tokenize(text, url_pattern::TokenizePolicy::Lenient);
  if (!token_list) return std::unexpected(token_list.error());
  auto init = ConstructorStringParser(text, std::move(*token_list), engine).run();
  if (!init) return init;
  if (!base_url && !init->protocol) {
    return std::unexpected(
        UrlPatternError{"a relative constructor string needs a base URL: \"" + text + "\""});
  }
  if (base_url) init->base_url = url_pattern::to_scalar_value_string(*base_url);
  return init;
}

}  // namespace web
