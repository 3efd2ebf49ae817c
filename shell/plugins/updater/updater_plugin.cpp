#include "shell/plugins/updater.h"

namespace shell {
namespace {
class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
};
}  // namespace
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }
}  // namespace shell
