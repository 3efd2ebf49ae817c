#include "shell/plugins/opener.h"

namespace shell {
namespace {
class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
};
}  // namespace
std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
Status open_in_system_browser(std::string_view) { return fail("not available yet"); }
}  // namespace shell
