#include "shell/plugins/deep_link.h"

namespace shell {
namespace {
class DeepLinkPlugin : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
};
}  // namespace
std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }
Result<std::optional<std::vector<std::string>>> current_deep_links(const AppHandle&) {
  return std::optional<std::vector<std::string>>{};
}
}  // namespace shell
