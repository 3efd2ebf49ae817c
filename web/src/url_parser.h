// The basic URL parser. Url's setters and Url::parse are built on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.h"

namespace web {

class UrlParser {
 public:
  // One value per state of the basic URL parser.
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // How a run ended. With a state override the parser may return early
  // without touching the URL; the setters tell that apart from a change.
  enum class Outcome { Changed, Unchanged, Failure };

  // Runs the parser on input (already trimmed of leading and trailing C0
  // controls and spaces when no state override is given) against url. On
  // failure, *failure names the reason.
  static Outcome run(std::string_view input, const Url* base, Url& url,
                     std::optional<State> state_override, std::string* failure);

 private:
  using Step = std::optional<Outcome>;

  UrlParser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override);
  Outcome parse();

  Step scheme_start_state(int c);
  Step scheme_state(int c);
  Step no_scheme_state(int c);
  Step special_relative_or_authority_state(int c);
  Step path_or_authority_state(int c);
  Step relative_state(int c);
  Step relative_slash_state(int c);
  Step special_authority_slashes_state(int c);
  Step special_authority_ignore_slashes_state(int c);
  Step authority_state(int c);
  Step host_state(int c);
  Step port_state(int c);
  Step file_state(int c);
  Step file_slash_state(int c);
  Step file_host_state(int c);
  Step path_start_state(int c);
  Step path_state(int c);
  Step opaque_path_state(int c);
  Step query_state(int c);
  Step fragment_state(int c);

  Step fail(std::string_view message);
  std::string_view remaining() const;
  void shorten_path();
  bool special() const { return url_special_; }
  void set_scheme(std::string_view scheme);
  // The index of the first code point from start on that stop accepts, or
  // the size of input.
  template <typename Stop>
  std::size_t find_from(std::ptrdiff_t start, Stop stop) const {
    auto i = static_cast<std::size_t>(start);
    while (i < input_.size() && !stop(input_[i])) ++i;
    return i;
  }
  void take_run(std::string& out, std::size_t end);
  void encode_run(std::string& out, std::size_t end, PercentEncodeSet set);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> state_override_;
  State state_;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool url_special_ = false;
  std::ptrdiff_t pointer_ = 0;
  std::string failure_;
};

}  // namespace web
