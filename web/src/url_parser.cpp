// The basic URL parser, state by state.
//
// The input is taken as UTF-8 and walked byte by byte: every decision the
// parser makes is on an ASCII code point, and every percent-encode set holds
// all bytes of a non-ASCII code point, so encoding bytes one at a time is the
// same as encoding code points. Bytes that are not well-formed UTF-8 are
// carried along (and percent-encoded) as they are; hosts decode them to
// U+FFFD. Validation errors are not reported; steps that only report one are
// left out.
#include "url_parser.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "url_internal.h"
#include "web/url.h"

namespace web {

namespace {

using detail::ascii_iequals;
using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::table_of;

// The EOF code point.
constexpr int END_OF_INPUT = -1;

// A Windows drive letter: an ASCII alpha followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A normalized Windows drive letter: an ASCII alpha followed by ":".
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// Starts with a Windows drive letter: a drive letter that is the whole
// string or is followed by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// A single-dot URL path segment: "." or an ASCII case-insensitive "%2e".
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

// A double-dot URL path segment: "..", ".%2e", "%2e." or "%2e%2e", ASCII
// case-insensitively.
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

bool includes_credentials(const Url& url) {
  return !url.username().empty() || !url.password().empty();
}

}  // namespace

UrlParser::UrlParser(std::string_view input, const Url* base, Url& url,
                     std::optional<State> state_override)
    : input_(input),
      base_(base),
      url_(url),
      state_override_(state_override),
      state_(state_override.value_or(State::SchemeStart)),
      url_special_(is_special_scheme(url.scheme_)) {}

UrlParser::Outcome UrlParser::run(std::string_view input, const Url* base, Url& url,
                                  std::optional<State> state_override, std::string* failure) {
  // 2-3. Remove all ASCII tab or newline from input.
  std::string stripped;
  const auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (input.find('\t') != std::string_view::npos || input.find('\n') != std::string_view::npos ||
      input.find('\r') != std::string_view::npos) {
    stripped.reserve(input.size());
    for (const char c : input) {
      if (!is_tab_or_newline(c)) stripped.push_back(c);
    }
    input = stripped;
  }
  UrlParser parser(input, base, url, state_override);
  const Outcome outcome = parser.parse();
  if (outcome == Outcome::Failure && failure) *failure = std::move(parser.failure_);
  return outcome;
}

UrlParser::Outcome UrlParser::parse() {
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  // 8. Keep running the state machine; after a run that leaves pointer on
  // the EOF code point, stop, else increase pointer by 1 and go on.
  for (;; ++pointer_) {
    const int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : END_OF_INPUT;
    Step step;
    switch (state_) {
      case State::SchemeStart:
        step = scheme_start_state(c);
        break;
      case State::Scheme:
        step = scheme_state(c);
        break;
      case State::NoScheme:
        step = no_scheme_state(c);
        break;
      case State::SpecialRelativeOrAuthority:
        step = special_relative_or_authority_state(c);
        break;
      case State::PathOrAuthority:
        step = path_or_authority_state(c);
        break;
      case State::Relative:
        step = relative_state(c);
        break;
      case State::RelativeSlash:
        step = relative_slash_state(c);
        break;
      case State::SpecialAuthoritySlashes:
        step = special_authority_slashes_state(c);
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        step = special_authority_ignore_slashes_state(c);
        break;
      case State::Authority:
        step = authority_state(c);
        break;
      case State::Host:
      case State::Hostname:
        step = host_state(c);
        break;
      case State::Port:
        step = port_state(c);
        break;
      case State::File:
        step = file_state(c);
        break;
      case State::FileSlash:
        step = file_slash_state(c);
        break;
      case State::FileHost:
        step = file_host_state(c);
        break;
      case State::PathStart:
        step = path_start_state(c);
        break;
      case State::Path:
        step = path_state(c);
        break;
      case State::OpaquePath:
        step = opaque_path_state(c);
        break;
      case State::Query:
        step = query_state(c);
        break;
      case State::Fragment:
        step = fragment_state(c);
        break;
    }
    if (step) return *step;
    if (pointer_ >= size) break;
  }
  // 9. Return url.
  return Outcome::Changed;
}

UrlParser::Step UrlParser::fail(std::string_view message) {
  failure_ = message;
  return Outcome::Failure;
}

// The substring after pointer.
std::string_view UrlParser::remaining() const {
  const auto next = static_cast<std::size_t>(pointer_ + 1);
  return next < input_.size() ? input_.substr(next) : std::string_view();
}

// Shorten a URL's path.
void UrlParser::shorten_path() {
  auto& path = url_.path_;
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a
  // normalized Windows drive letter, then return.
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!path.empty()) path.pop_back();
}

// Appends input from pointer up to end (npos: the end of input) to out and
// leaves pointer on the last code point taken, so that the state machine
// goes on with the code point at end.
void UrlParser::take_run(std::string& out, std::size_t end) {
  const auto start = static_cast<std::size_t>(pointer_);
  if (end == std::string_view::npos) end = input_.size();
  out.append(input_.data() + start, end - start);
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
}

// The same, UTF-8 percent-encoding with the given set.
void UrlParser::encode_run(std::string& out, std::size_t end, PercentEncodeSet set) {
  const auto start = static_cast<std::size_t>(pointer_);
  if (end == std::string_view::npos) end = input_.size();
  detail::append_percent_encoded(out, input_.substr(start, end - start), table_of(set));
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
}

void UrlParser::set_scheme(std::string_view scheme) {
  url_.scheme_ = scheme;
  url_special_ = is_special_scheme(url_.scheme_);
}

// scheme start state
UrlParser::Step UrlParser::scheme_start_state(int c) {
  // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set
  // state to scheme state.
  if (is_ascii_alpha(c)) {
    buffer_.push_back(ascii_lower(char(c)));
    state_ = State::Scheme;
  } else if (!state_override_) {
    // 2. Otherwise, if state override is not given, set state to no scheme
    // state and decrease pointer by 1.
    state_ = State::NoScheme;
    --pointer_;
  } else {
    // 3. Otherwise, return failure.
    return fail("invalid scheme");
  }
  return std::nullopt;
}

// scheme state
UrlParser::Step UrlParser::scheme_state(int c) {
  // 1. If c is an ASCII alphanumeric, "+", "-", or ".", append c,
  // lowercased, to buffer; the code points after c that qualify as well are
  // taken with it.
  const auto is_scheme_code_point = [](char ch) {
    return is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.';
  };
  if (is_scheme_code_point(char(c))) {
    const std::size_t end =
        find_from(pointer_ + 1, [&](char ch) { return !is_scheme_code_point(ch); });
    for (auto i = static_cast<std::size_t>(pointer_); i < end; ++i) {
      buffer_.push_back(ascii_lower(input_[i]));
    }
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return std::nullopt;
  }
  // 2. Otherwise, if c is ":":
  if (c == ':') {
    // 2.1. With a state override, some scheme changes are refused.
    if (state_override_) {
      // A special scheme cannot become a non-special one, nor the reverse.
      if (special() != is_special_scheme(buffer_)) return Outcome::Unchanged;
      // A URL with credentials or a port cannot become a file URL.
      if ((includes_credentials(url_) || url_.port_) && buffer_ == "file") {
        return Outcome::Unchanged;
      }
      // A file URL with an empty host keeps its scheme.
      if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) {
        return Outcome::Unchanged;
      }
    }
    // 2.2. Set url's scheme to buffer.
    set_scheme(buffer_);
    // 2.3. If state override is given: a port equal to the scheme's default
    // port becomes null; then return.
    if (state_override_) {
      if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
      return Outcome::Changed;
    }
    // 2.4. Set buffer to the empty string.
    buffer_.clear();
    if (url_.scheme_ == "file") {
      // 2.5. If url's scheme is "file", set state to file state.
      state_ = State::File;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
      // 2.6. Otherwise, if url is special, base is non-null, and base's
      // scheme is url's scheme: special relative or authority state.
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      // 2.7. Otherwise, if url is special, special authority slashes state.
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      // 2.8. Otherwise, if remaining starts with "/", set state to path or
      // authority state and increase pointer by 1.
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      // 2.9. Otherwise, set url's path to the empty string and set state to
      // opaque path state.
      url_.opaque_path_ = true;
      url_.path_.assign(1, std::string());
      state_ = State::OpaquePath;
    }
    return std::nullopt;
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty
  // string, state to no scheme state, and start over (from the first code
  // point in input).
  if (!state_override_) {
    buffer_.clear();
    state_ = State::NoScheme;
    pointer_ = -1;
    return std::nullopt;
  }
  // 4. Otherwise, return failure.
  return fail("invalid scheme");
}

// no scheme state
UrlParser::Step UrlParser::no_scheme_state(int c) {
  // 1. If base is null, or base has an opaque path and c is not "#",
  // return failure.
  if (!base_) return fail("relative URL without a base");
  if (base_->opaque_path_ && c != '#')
    return fail("relative URL against a base with an opaque path");
  if (base_->opaque_path_) {
    // 2. Otherwise, if base has an opaque path and c is "#": take base's
    // scheme, path and query, set url's fragment to the empty string, and
    // set state to fragment state.
    set_scheme(base_->scheme_);
    url_.path_ = base_->path_;
    url_.opaque_path_ = true;
    url_.query_ = base_->query_;
    url_.fragment_.emplace();
    state_ = State::Fragment;
  } else if (base_->scheme_ != "file") {
    // 3. Otherwise, if base's scheme is not "file", set state to relative
    // state and decrease pointer by 1.
    state_ = State::Relative;
    --pointer_;
  } else {
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    state_ = State::File;
    --pointer_;
  }
  return std::nullopt;
}

// special relative or authority state
UrlParser::Step UrlParser::special_relative_or_authority_state(int c) {
  // 1. If c is "/" and remaining starts with "/", then set state to special
  // authority ignore slashes state and increase pointer by 1.
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    // 2. Otherwise, set state to relative state and decrease pointer by 1.
    state_ = State::Relative;
    --pointer_;
  }
  return std::nullopt;
}

// path or authority state
UrlParser::Step UrlParser::path_or_authority_state(int c) {
  // 1. If c is "/", then set state to authority state.
  if (c == '/') {
    state_ = State::Authority;
  } else {
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::Path;
    --pointer_;
  }
  return std::nullopt;
}

// relative state
UrlParser::Step UrlParser::relative_state(int c) {
  // 2. Set url's scheme to base's scheme.
  set_scheme(base_->scheme_);
  // 3-4. If c is "/", or url is special and c is "\", then set state to
  // relative slash state.
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::RelativeSlash;
    return std::nullopt;
  }
  // 5.1. Take base's username, password, host, port, path and query.
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  url_.host_ = base_->host_;
  url_.port_ = base_->port_;
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  if (c == '?') {
    // 5.2. If c is "?", then set url's query to the empty string, and state
    // to query state.
    url_.query_.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    // 5.3. Otherwise, if c is "#", set url's fragment to the empty string
    // and state to fragment state.
    url_.fragment_.emplace();
    state_ = State::Fragment;
  } else if (c != END_OF_INPUT) {
    // 5.4. Otherwise, if c is not the EOF code point: set url's query to
    // null, shorten url's path, set state to path state and decrease
    // pointer by 1.
    url_.query_.reset();
    shorten_path();
    state_ = State::Path;
    --pointer_;
  }
  return std::nullopt;
}

// relative slash state
UrlParser::Step UrlParser::relative_slash_state(int c) {
  if (special() && (c == '/' || c == '\\')) {
    // 1. If url is special and c is "/" or "\": special authority ignore
    // slashes state.
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    // 2. Otherwise, if c is "/", then set state to authority state.
    state_ = State::Authority;
  } else {
    // 3. Otherwise, take base's username, password, host and port, set
    // state to path state, and then, decrease pointer by 1.
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    state_ = State::Path;
    --pointer_;
  }
  return std::nullopt;
}

// special authority slashes state
UrlParser::Step UrlParser::special_authority_slashes_state(int c) {
  // 1. If c is "/" and remaining starts with "/", then set state to special
  // authority ignore slashes state and increase pointer by 1.
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    // 2. Otherwise, decrease pointer by 1.
    --pointer_;
  }
  return std::nullopt;
}

// special authority ignore slashes state
UrlParser::Step UrlParser::special_authority_ignore_slashes_state(int c) {
  // 1. If c is neither "/" nor "\", then set state to authority state and
  // decrease pointer by 1.
  if (c != '/' && c != '\\') {
    state_ = State::Authority;
    --pointer_;
  }
  return std::nullopt;
}

// authority state
UrlParser::Step UrlParser::authority_state(int c) {
  // 1. If c is "@":
  if (c == '@') {
    // 1.2. If atSignSeen is true, then prepend "%40" to buffer.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // 1.3. Set atSignSeen to true.
    at_sign_seen_ = true;
    // 1.4. For each codePoint in buffer: the first ":" (if
    // passwordTokenSeen is false) switches to the password; every other
    // code point is UTF-8 percent-encoded with the userinfo percent-encode
    // set and appended to the username or the password.
    const auto& userinfo = table_of(PercentEncodeSet::Userinfo);
    for (const char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      detail::append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                                     static_cast<unsigned char>(ch), userinfo);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    return std::nullopt;
  }
  // 2. Otherwise, if c is the EOF code point, "/", "?", or "#", or url is
  // special and c is "\":
  if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    // 2.1. If atSignSeen is true and buffer is the empty string, return
    // failure.
    if (at_sign_seen_ && buffer_.empty()) return fail("missing host");
    // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to
    // the empty string, and set state to host state.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
    return std::nullopt;
  }
  // 3. Otherwise, append c to buffer, together with the code points after it
  // up to the next one that the steps above look at.
  const bool special_url = special();
  const std::size_t end = find_from(pointer_ + 1, [special_url](char ch) {
    return ch == '@' || ch == '/' || ch == '?' || ch == '#' || (special_url && ch == '\\');
  });
  if (buffer_.empty() && (end == input_.size() || input_[end] != '@')) {
    // No "@" follows: step 2 at end would only move pointer back here with
    // an empty buffer and switch to host state, so that is done now.
    state_ = State::Host;
    --pointer_;
    return std::nullopt;
  }
  take_run(buffer_, end);
  return std::nullopt;
}

// host state and hostname state
UrlParser::Step UrlParser::host_state(int c) {
  // 1. If state override is given and url's scheme is "file", then decrease
  // pointer by 1 and set state to file host state.
  if (state_override_ && url_.scheme_ == "file") {
    --pointer_;
    state_ = State::FileHost;
    return std::nullopt;
  }
  // 2. Otherwise, if c is ":" and insideBrackets is false:
  if (c == ':' && !inside_brackets_) {
    // 2.1. If buffer is the empty string, return failure.
    if (buffer_.empty()) return fail("missing host");
    // 2.2. If state override is given and state override is hostname state,
    // then return failure.
    if (state_override_ == State::Hostname) return fail("unexpected port");
    // 2.3-2.4. Let host be the result of host parsing buffer with url is not
    // special; failure fails.
    auto host = parse_host(buffer_, !special());
    if (!host) return fail(host.error().message);
    // 2.5. Set url's host to host, buffer to the empty string, and state to
    // port state.
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::Port;
    return std::nullopt;
  }
  // 3. Otherwise, if c is the EOF code point, "/", "?", or "#", or url is
  // special and c is "\": decrease pointer by 1, and then:
  if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    --pointer_;
    // 3.1. If url is special and buffer is the empty string, return failure.
    if (special() && buffer_.empty()) return fail("missing host");
    // 3.2. Otherwise, if state override is given, buffer is the empty
    // string, and either url includes credentials or url's port is
    // non-null, return.
    if (state_override_ && buffer_.empty() && (includes_credentials(url_) || url_.port_)) {
      return Outcome::Unchanged;
    }
    // 3.3-3.4. Let host be the result of host parsing buffer with url is not
    // special; failure fails.
    auto host = parse_host(buffer_, !special());
    if (!host) return fail(host.error().message);
    // 3.5. Set url's host to host, buffer to the empty string, and state to
    // path start state.
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::PathStart;
    // 3.6. If state override is given, then return.
    if (state_override_) return Outcome::Changed;
    return std::nullopt;
  }
  // 4. Otherwise: "[" and "]" track insideBrackets, and c is appended to
  // buffer.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  // c is appended together with the code points after it up to the next
  // one that the steps above look at.
  take_run(buffer_, find_from(pointer_ + 1, [](char ch) {
             return ch == ':' || ch == '/' || ch == '?' || ch == '#' || ch == '[' || ch == ']' ||
                    ch == '\\';
           }));
  return std::nullopt;
}

// port state
UrlParser::Step UrlParser::port_state(int c) {
  // 1. If c is an ASCII digit, append c to buffer.
  if (is_ascii_digit(c)) {
    buffer_.push_back(char(c));
    return std::nullopt;
  }
  // 2. Otherwise, if c is the EOF code point, "/", "?", or "#"; url is
  // special and c is "\"; or state override is given:
  if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
      state_override_) {
    // 2.1. If buffer is not the empty string:
    if (!buffer_.empty()) {
      // 2.1.1-2.1.2. Let port be the decimal value of buffer; above 2^16 − 1
      // it fails.
      std::uint32_t port = 0;
      for (const char digit : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        if (port > 65535) return fail("invalid port");
      }
      // 2.1.3. Set url's port to null, if port is url's scheme's default
      // port; otherwise to port.
      if (default_port(url_.scheme_) == port) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      // 2.1.4. Set buffer to the empty string.
      buffer_.clear();
      // 2.1.5. If state override is given, then return.
      if (state_override_) return Outcome::Changed;
    }
    // 2.2. If state override is given, then return failure.
    if (state_override_) return fail("invalid port");
    // 2.3. Set state to path start state and decrease pointer by 1.
    state_ = State::PathStart;
    --pointer_;
    return std::nullopt;
  }
  // 3. Otherwise, return failure.
  return fail("invalid port");
}

// file state
UrlParser::Step UrlParser::file_state(int c) {
  // 1-2. Set url's scheme to "file" and url's host to the empty string.
  set_scheme("file");
  url_.host_.emplace();
  // 3. If c is "/" or "\", set state to file slash state.
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return std::nullopt;
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  if (base_ && base_->scheme_ == "file") {
    // 4.1. Set url's host to base's host, url's path to a clone of base's
    // path, and url's query to base's query.
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      // 4.2. If c is "?", set url's query to the empty string and state to
      // query state.
      url_.query_.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      // 4.3. Otherwise, if c is "#", set url's fragment to the empty string
      // and state to fragment state.
      url_.fragment_.emplace();
      state_ = State::Fragment;
    } else if (c != END_OF_INPUT) {
      // 4.4. Otherwise, if c is not the EOF code point: set url's query to
      // null; shorten url's path unless the rest of input starts with a
      // Windows drive letter, in which case url's path becomes « »; set
      // state to path state and decrease pointer by 1.
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(pointer_)))) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::Path;
      --pointer_;
    }
    return std::nullopt;
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  state_ = State::Path;
  --pointer_;
  return std::nullopt;
}

// file slash state
UrlParser::Step UrlParser::file_slash_state(int c) {
  // 1. If c is "/" or "\", set state to file host state.
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return std::nullopt;
  }
  // 2.1. If base is non-null and base's scheme is "file": take base's host,
  // and base's path[0] when it is a normalized Windows drive letter and the
  // rest of input does not start with one.
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    const std::string_view rest = pointer_ < static_cast<std::ptrdiff_t>(input_.size())
                                      ? input_.substr(static_cast<std::size_t>(pointer_))
                                      : std::string_view();
    if (!starts_with_windows_drive_letter(rest) && !base_->path_.empty() &&
        is_normalized_windows_drive_letter(base_->path_[0])) {
      url_.path_.push_back(base_->path_[0]);
    }
  }
  // 2.2. Set state to path state, and decrease pointer by 1.
  state_ = State::Path;
  --pointer_;
  return std::nullopt;
}

// file host state
UrlParser::Step UrlParser::file_host_state(int c) {
  // 2. Otherwise, append c to buffer.
  if (c != END_OF_INPUT && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_.push_back(char(c));
    return std::nullopt;
  }
  // 1. If c is the EOF code point, "/", "\", "?", or "#", then decrease
  // pointer by 1 and then:
  --pointer_;
  if (!state_override_ && is_windows_drive_letter(buffer_)) {
    // 1.1. If state override is not given and buffer is a Windows drive
    // letter, set state to path state; buffer is kept for the path.
    state_ = State::Path;
  } else if (buffer_.empty()) {
    // 1.2. Otherwise, if buffer is the empty string: url's host becomes the
    // empty string; return with a state override, else path start state.
    url_.host_.emplace();
    if (state_override_) return Outcome::Changed;
    state_ = State::PathStart;
  } else {
    // 1.3. Otherwise: host parse buffer with url is not special; failure
    // fails; "localhost" becomes the empty string.
    auto host = parse_host(buffer_, !special());
    if (!host) return fail(host.error().message);
    if (*host == "localhost") host->clear();
    url_.host_ = std::move(*host);
    if (state_override_) return Outcome::Changed;
    buffer_.clear();
    state_ = State::PathStart;
  }
  return std::nullopt;
}

// path start state
UrlParser::Step UrlParser::path_start_state(int c) {
  if (special()) {
    // 1. If url is special: set state to path state, and decrease pointer
    // by 1 unless c is "/" or "\".
    state_ = State::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!state_override_ && c == '?') {
    // 2. Otherwise, if state override is not given and c is "?", set url's
    // query to the empty string and state to query state.
    url_.query_.emplace();
    state_ = State::Query;
  } else if (!state_override_ && c == '#') {
    // 3. Otherwise, if state override is not given and c is "#", set url's
    // fragment to the empty string and state to fragment state.
    url_.fragment_.emplace();
    state_ = State::Fragment;
  } else if (c != END_OF_INPUT) {
    // 4. Otherwise, if c is not the EOF code point: set state to path state
    // and, unless c is "/", decrease pointer by 1.
    state_ = State::Path;
    if (c != '/') --pointer_;
  } else if (state_override_ && !url_.host_) {
    // 5. Otherwise, if state override is given and url's host is null,
    // append the empty string to url's path.
    url_.path_.emplace_back();
  }
  return std::nullopt;
}

// path state
UrlParser::Step UrlParser::path_state(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  // 1. If c is the EOF code point or "/"; url is special and c is "\"; or
  // state override is not given and c is "?" or "#":
  if (c == END_OF_INPUT || slash || (!state_override_ && (c == '?' || c == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      // 1.2. If buffer is a double-dot URL path segment: shorten url's path,
      // and append the empty string unless c is a slash.
      shorten_path();
      if (!slash) url_.path_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      // 1.3. Otherwise, if buffer is a single-dot URL path segment and c is
      // not a slash, append the empty string to url's path.
      if (!slash) url_.path_.emplace_back();
    } else {
      // 1.4. Otherwise: a Windows drive letter first in a file URL's path
      // gets ":" as its second code point; append buffer to url's path.
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      if (url_.path_.empty()) url_.path_.reserve(4);
      url_.path_.emplace_back(buffer_);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    if (c == '?') {
      // 1.6. If c is "?", set url's query to the empty string and state to
      // query state.
      url_.query_.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      // 1.7. If c is "#", set url's fragment to the empty string and state
      // to fragment state.
      url_.fragment_.emplace();
      state_ = State::Fragment;
    }
    return std::nullopt;
  }
  // 2.3. Otherwise, UTF-8 percent-encode c using the path percent-encode set
  // and append the result to buffer; the code points after it up to the
  // end of the segment go the same way in one go.
  const bool special_url = special();
  const bool query_or_fragment_ends = !state_override_;
  encode_run(buffer_,
             find_from(pointer_ + 1,
                       [special_url, query_or_fragment_ends](char ch) {
                         return ch == '/' || (special_url && ch == '\\') ||
                                (query_or_fragment_ends && (ch == '?' || ch == '#'));
                       }),
             PercentEncodeSet::Path);
  return std::nullopt;
}

// opaque path state
UrlParser::Step UrlParser::opaque_path_state(int c) {
  auto& path = url_.path_[0];
  if (c == '?') {
    // 1. If c is "?", set url's query to the empty string and state to query
    // state.
    url_.query_.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    // 2. Otherwise, if c is "#", set url's fragment to the empty string and
    // state to fragment state.
    url_.fragment_.emplace();
    state_ = State::Fragment;
  } else if (c == ' ') {
    // 3. Otherwise, if c is U+0020 SPACE: append "%20" when remaining starts
    // with "?" or "#", else append the space.
    const std::string_view rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      path += "%20";
    } else {
      path.push_back(' ');
    }
  } else if (c != END_OF_INPUT) {
    // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c
    // using the C0 control percent-encode set and append the result to
    // url's path.
    detail::append_percent_encoded(path, static_cast<unsigned char>(c),
                                   table_of(PercentEncodeSet::C0Control));
  }
  return std::nullopt;
}

// query state
//
// With UTF-8 as the only encoding, percent-encoding each byte as it comes is
// the same as collecting the buffer and encoding it at "#" or the end, so
// bytes go straight into url's query.
UrlParser::Step UrlParser::query_state(int c) {
  // 2. If state override is not given and c is "#", or c is the EOF code
  // point: the query is complete; "#" starts the fragment.
  if ((!state_override_ && c == '#') || c == END_OF_INPUT) {
    if (c == '#') {
      url_.fragment_.emplace();
      state_ = State::Fragment;
    }
    return std::nullopt;
  }
  // 2.1-2.2. The special-query percent-encode set for special URLs, else the
  // query percent-encode set; everything up to the "#" or the end goes in
  // one go.
  const std::size_t end = state_override_ ? input_.size() : input_.find('#', pointer_);
  encode_run(*url_.query_, end,
             special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
  return std::nullopt;
}

// fragment state
UrlParser::Step UrlParser::fragment_state(int c) {
  // 1. If c is not the EOF code point, UTF-8 percent-encode c using the
  // fragment percent-encode set and append the result to url's fragment.
  // The rest of input goes in one go.
  if (c != END_OF_INPUT) {
    encode_run(*url_.fragment_, input_.size(), PercentEncodeSet::Fragment);
  }
  return std::nullopt;
}

}  // namespace web
