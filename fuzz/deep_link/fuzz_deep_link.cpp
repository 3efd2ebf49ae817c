// Sign-in deep links from outside: the event payload reader and the handling
// of one address, against a fake application with window "main".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console.h"
#include "deep_link.h"
#include "shell/testing/fake_backend.h"

namespace {

shell::testing::FakeApp& fake_app() {
  static shell::testing::FakeApp app = [] {
    velto_desk::set_dev_variant_from_identifier("com.velto.desk");
    unsetenv("VELTO_DESK_URL");
    auto made = shell::testing::make_fake_app();
    made.handle().register_state(std::make_shared<velto_desk::LastDeepLink>());
    shell::WindowOptions options;
    options.label = "main";
    options.url = "https://console.velto.app/";
    if (!made.handle().create_window(options)) std::abort();
    return made;
  }();
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& app = fake_app();
  std::string input(reinterpret_cast<const char*>(data), size);

  velto_desk::on_deep_link_urls(app.handle(), input);
  velto_desk::handle_deep_link(app.handle(), input);
  // Whatever came in, a target is only ever one of the two console
  // addresses, and the code and state in it need no escaping.
  if (auto target = velto_desk::deep_link_target(input)) {
    auto origin = velto_desk::console_origin();
    bool exchange = target->starts_with(origin + "/api/auth/app/exchange?code=");
    bool cancel = *target == origin + "/login?app_login=cancel";
    if (!exchange && !cancel) std::abort();
    if (exchange && target->find_first_of("%+ #\\") != std::string::npos) std::abort();
  }

  std::lock_guard lock(app.backend->mutex());
  app.backend->commands.clear();
  return 0;
}
