// The URL record's entry points: parsing, the serialiser, the origin and the
// URL API's getters and setters.
#include <cassert>
#include <string>
#include <string_view>

#include "url_internal.h"
#include "url_parser.h"
#include "web/url.h"

namespace web {

namespace {

using State = UrlParser::State;
using Outcome = UrlParser::Outcome;

// Leading and trailing C0 controls and spaces are removed before parsing.
std::string_view trim_c0_control_or_space(std::string_view input) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  return input;
}

void append_path(std::string& out, bool opaque, const std::vector<std::string>& path) {
  // URL path serializer: an opaque path as it is, else "/" before each
  // segment.
  if (opaque) {
    out += path.front();
    return;
  }
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
}

// Holds for every URL record that the parser and the setters produce.
[[maybe_unused]] bool invariants_hold(const Url& url) {
  const bool credentials = !url.username().empty() || !url.password().empty();
  const bool empty_host = url.hostname().empty();
  if (url.scheme().empty()) return false;
  if (url.has_opaque_path() && (url.has_host() || url.is_special())) return false;
  if ((credentials || url.port_number()) && empty_host) return false;
  if (url.is_special() && !url.has_host()) return false;
  return !(url.is_special() && url.scheme() != "file" && empty_host);
}

// Checks the invariants when a mutator returns, in debug builds.
class InvariantCheck {
 public:
  explicit InvariantCheck(const Url& url) : url_(url) {}
  InvariantCheck(const InvariantCheck&) = delete;
  InvariantCheck& operator=(const InvariantCheck&) = delete;
  ~InvariantCheck() { assert(invariants_hold(url_)); }

 private:
  [[maybe_unused]] const Url& url_;
};

}  // namespace

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  Url url;
  std::string failure;
  // 1. Remove any leading and trailing C0 control or space from input.
  const auto outcome =
      UrlParser::run(trim_c0_control_or_space(input), base, url, std::nullopt, &failure);
  if (outcome == Outcome::Failure) return std::unexpected(UrlError{std::move(failure)});
  assert(invariants_hold(url));
  return url;
}

std::expected<Url, UrlError> Url::parse(std::string_view input, std::string_view base) {
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::unexpected(UrlError{"invalid base URL"});
  return parse(input, &*parsed_base);
}

// The URL serializer.
std::string Url::href(bool exclude_fragment) const {
  std::string output;
  output.reserve(scheme_.size() + username_.size() + password_.size() +
                 (host_ ? host_->size() : 0) + 16 + (query_ ? query_->size() : 0) +
                 (fragment_ ? fragment_->size() : 0) + path_.size() * 8);
  // 1. Let output be url's scheme and ":" concatenated.
  output += scheme_;
  output.push_back(':');
  // 2. If url's host is non-null: "//", the credentials and "@" when there
  // are any, the host, and ":" with the port when it is non-null.
  if (host_) {
    output += "//";
    if (!username_.empty() || !password_.empty()) {
      output += username_;
      if (!password_.empty()) {
        output.push_back(':');
        output += password_;
      }
      output.push_back('@');
    }
    output += *host_;
    if (port_) {
      output.push_back(':');
      output += std::to_string(*port_);
    }
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's
  // size is greater than 1, and url's path[0] is the empty string, then
  // append "/." to output.
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0].empty()) output += "/.";
  // 4. Append the result of URL path serializing url to output.
  append_path(output, opaque_path_, path_);
  // 5. If url's query is non-null, append "?", followed by url's query.
  if (query_) {
    output.push_back('?');
    output += *query_;
  }
  // 6. If exclude fragment is false and url's fragment is non-null, append
  // "#", followed by url's fragment.
  if (!exclude_fragment && fragment_) {
    output.push_back('#');
    output += *fragment_;
  }
  return output;
}

std::string Url::origin() const {
  // "blob": the origin of the URL that its path names, when that is an
  // http(s) URL; otherwise opaque.
  if (scheme_ == "blob") {
    std::string path;
    append_path(path, opaque_path_, path_);
    const auto path_url = parse(path);
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  // "ftp", "http", "https", "ws", "wss": the tuple (scheme, host, port),
  // serialised as scheme "://" host, and ":" port when the port is non-null
  // (the parser has already made a default port null).
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" ||
      scheme_ == "wss") {
    std::string output = scheme_;
    output += "://";
    output += host_.value_or(std::string());
    if (port_) {
      output.push_back(':');
      output += std::to_string(*port_);
    }
    return output;
  }
  // "file" and every other scheme: an opaque origin.
  return "null";
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  std::string output;
  append_path(output, opaque_path_, path_);
  return output;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

std::string_view Url::scheme() const { return scheme_; }
bool Url::has_host() const { return host_.has_value(); }
bool Url::has_opaque_path() const { return opaque_path_; }
std::optional<std::uint16_t> Url::port_number() const { return port_; }
const std::optional<std::string>& Url::query() const { return query_; }
const std::optional<std::string>& Url::fragment() const { return fragment_; }
bool Url::is_special() const { return is_special_scheme(scheme_); }

namespace {

// A URL cannot have a username/password/port if its host is null or the
// empty string, or its scheme is "file".
bool cannot_have_username_password_port(const Url& url) {
  return !url.has_host() || url.hostname().empty() || url.scheme() == "file";
}

bool changed(Outcome outcome) { return outcome == Outcome::Changed; }

}  // namespace

bool Url::set_protocol(std::string_view value) {
  const InvariantCheck check(*this);
  // Basic URL parse the given value, followed by ":", with this's URL as url
  // and scheme start state as state override.
  std::string input(value);
  input.push_back(':');
  return changed(UrlParser::run(input, nullptr, *this, State::SchemeStart, nullptr));
}

bool Url::set_username(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. Set the username given this's URL and the given value.
  username_ = percent_encode(value, PercentEncodeSet::Userinfo);
  return true;
}

bool Url::set_password(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. Set the password given this's URL and the given value.
  password_ = percent_encode(value, PercentEncodeSet::Userinfo);
  return true;
}

bool Url::set_host(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Basic URL parse the given value with this's URL as url and host state
  // as state override.
  return changed(UrlParser::run(value, nullptr, *this, State::Host, nullptr));
}

bool Url::set_hostname(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Basic URL parse the given value with this's URL as url and hostname
  // state as state override.
  return changed(UrlParser::run(value, nullptr, *this, State::Hostname, nullptr));
}

bool Url::set_port(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port(*this)) return false;
  // 2. If the given value is the empty string, then set this's URL's port to
  // null.
  if (value.empty()) {
    port_.reset();
    return true;
  }
  // 3. Otherwise, basic URL parse the given value with this's URL as url and
  // port state as state override.
  return changed(UrlParser::run(value, nullptr, *this, State::Port, nullptr));
}

bool Url::set_pathname(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If this's URL has an opaque path, then return.
  if (opaque_path_) return false;
  // 2. Empty this's URL's path.
  path_.clear();
  // 3. Basic URL parse the given value with this's URL as url and path start
  // state as state override.
  return changed(UrlParser::run(value, nullptr, *this, State::PathStart, nullptr));
}

void Url::set_search(std::string_view value) {
  const InvariantCheck check(*this);
  // 2. If the given value is the empty string, set url's query to null and
  // return.
  if (value.empty()) {
    query_.reset();
    return;
  }
  // 3. Let input be the given value with a single leading "?" removed, if
  // any.
  if (value.front() == '?') value.remove_prefix(1);
  // 4. Set url's query to the empty string.
  query_.emplace();
  // 5. Basic URL parse input with url as url and query state as state
  // override.
  UrlParser::run(value, nullptr, *this, State::Query, nullptr);
}

void Url::set_hash(std::string_view value) {
  const InvariantCheck check(*this);
  // 1. If the given value is the empty string, set this's URL's fragment to
  // null and return.
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  // 2. Let input be the given value with a single leading "#" removed, if
  // any.
  if (value.front() == '#') value.remove_prefix(1);
  // 3. Set this's URL's fragment to the empty string.
  fragment_.emplace();
  // 4. Basic URL parse input with this's URL as url and fragment state as
  // state override.
  UrlParser::run(value, nullptr, *this, State::Fragment, nullptr);
}

void Url::set_query(std::optional<std::string> query) { query_ = std::move(query); }

}  // namespace web
