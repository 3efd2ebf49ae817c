/*
 * Sets up shared state, the window and background work in a fixed order. The window opens on the
 * console's base address, or on the page recorded before an update. The script thread, the update
 * loop and the deep-link handling start only once the window exists, so a failed creation leaves
 * none of them running.
 */
#include "setup_app.h"

#include <memory>
#include <optional>
#include <utility>

#include "console.h"
#include "deep_link.h"
#include "eval_script.h"
#include "main_window.h"
#include "pending_update.h"
#include "resume_reader.h"
#include "resume_record.h"
#include "shell/platform.h"
#include "shell/plugins/deep_link.h"
#include "shell/thread.h"
#include "update_loop.h"
#include "web/url.h"
#include "window_frame.h"

namespace velto_desk {

namespace {

void spawn_detached(SetupThread, std::function<void()> body) {
  shell::spawn_thread(std::move(body));
}

}  // namespace

shell::Status setup_app(shell::App& app, const std::string& product_name) {
  return setup_app(app, product_name, SetupSeams{dev_variant(), spawn_detached});
}

shell::Status setup_app(shell::App& app, const std::string& product_name, const SetupSeams& seams) {
  auto handle = app.handle();
  auto spawn = seams.spawn ? seams.spawn : spawn_detached;

  std::string base = console_base_url();
  // Before window "main" and every thread, so the page-load and navigation
  // hooks and the updater always find it.
  handle.register_state(std::make_shared<PendingUpdate>());
  std::string origin = console_origin();

  std::optional<std::string> resume_path;
  // Reading the record also uses it up, so the same record cannot steer a second start.
  if (auto file = resume_file_path(handle)) resume_path = take_resume_path(*file, now_unix_secs());
  // A resume path begins with "/", so it can follow the origin directly: "/jobs/7" opens that page
  // on the configured console.
  std::string start = resume_path ? origin + *resume_path : std::move(base);

  auto url = web::Url::parse(start);
  if (!url) shell::panic("invalid console address `" + start + "`: " + url.error().message);

  auto window =
      handle.create_window(main_window_options(handle, url->href(), product_name, seams.dev));
  if (!window) return std::unexpected(window.error());

  window_frame(handle, *window);

  if (auto script = shell::read_env_utf8("VELTO_DESK_EVAL_JS")) {
    spawn(SetupThread::DeveloperScript, [window = *window, script = std::move(*script)]() mutable {
      eval_script_after_delay(window, std::move(script));
    });
  }

  handle.register_state(std::make_shared<LastDeepLink>());

  // Agrees with program_plugins, which leaves out the updater plugin in the development variant.
  if (!seams.dev && !shell::read_env_utf8("VELTO_DESK_NO_UPDATE")) {
    spawn(SetupThread::Updater, [handle] { update_check_loop(handle); });
  }

  handle.listen_event(shell::DEEP_LINK_EVENT,
                      [handle](const std::string& payload) { on_deep_link_urls(handle, payload); });
  // Links already there at launch are read after listening has begun, so one arriving in between
  // is not missed. An address that does not parse is skipped.
  if (auto links = shell::current_deep_links(handle); links && *links) {
    for (const auto& address : **links) {
      if (auto link = web::Url::parse(address)) handle_deep_link(handle, link->href());
    }
  }
  return {};
}

}  // namespace velto_desk
