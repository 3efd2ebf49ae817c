#include "shell/plugins/window_state.h"

namespace shell {
namespace {
class WindowStatePlugin : public Plugin {
 public:
  std::string_view name() const override { return "window-state"; }
};
}  // namespace
std::unique_ptr<Plugin> window_state_plugin(WindowStateOptions) {
  return std::make_unique<WindowStatePlugin>();
}
}  // namespace shell
