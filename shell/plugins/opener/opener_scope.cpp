/*
 * Decides whether a URL may be opened by running the deny values and then the allow values through
 * one shared three-way match.
 */
#include "opener_scope.h"

#include "web/glob.h"

namespace shell::opener {

namespace {

// BadPattern is kept apart from No because the lists treat it differently: among deny values it
// refuses the call, among allow values it merely admits nothing.
enum class Match { Yes, No, BadPattern };

Match url_matches(const nlohmann::json& value, std::string_view url) {
  if (!value.is_object()) return Match::BadPattern;
  auto pattern = value.find("url");
  if (pattern == value.end() || !pattern->is_string()) return Match::BadPattern;
  auto glob = web::Glob::parse(pattern->get_ref<const std::string&>());
  if (!glob) return Match::BadPattern;
  return glob->matches(url) ? Match::Yes : Match::No;
}

}  // namespace

bool url_in_scope(std::string_view url, const std::optional<std::string>& with,
                  const std::vector<nlohmann::json>& allow,
                  const std::vector<nlohmann::json>& deny) {
  // A deny value that cannot be read refuses rather than being skipped.
  for (const auto& value : deny) {
    if (url_matches(value, url) != Match::No) return false;
  }
  if (with) return false;
  for (const auto& value : allow) {
    if (url_matches(value, url) == Match::Yes) return true;
  }
  // An empty allow list ends here too, so nothing is admitted by default.
  return false;
}

}  // namespace shell::opener
