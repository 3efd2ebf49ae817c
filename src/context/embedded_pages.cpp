#include "embedded_pages.h"

namespace velto_desk {

namespace {
// Placeholder until the page lands: no pages.
class NoPages : public shell::PageProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};
}  // namespace

std::shared_ptr<const shell::PageProvider> embedded_pages() { return std::make_shared<NoPages>(); }

}  // namespace velto_desk
