#include "shell/plugins/notification.h"

namespace shell {
namespace {
class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
};
}  // namespace
std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }
}  // namespace shell
