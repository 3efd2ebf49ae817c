/*
 * Runs one update job on the calling thread: a waiting update is announced again, otherwise a
 * newer package is looked for, downloaded, stored and announced. The network steps go through the
 * replaceable operations in the order build, check, download, and the first failure ends the job
 * with its message as the return value. PendingUpdate's slot is the shared state, and its mutex is
 * held just to look at the slot or fill it, not during network work.
 */
#include "update_job.h"

#include "announce.h"
#include "pending_update.h"
#include "shell/platform.h"
#include "shell/plugins/updater.h"
#include "web/url.h"

namespace velto_desk {

UpdaterOps default_updater_ops() {
  return UpdaterOps{
      [](const shell::AppHandle& app, std::optional<std::vector<std::string>> endpoints) {
        return build_updater(app, std::move(endpoints));
      },
      [](const Updater& updater) { return check_for_update(updater); },
      [](const Updater& updater, const Update& update) {
        return download_update_package(updater, update);
      },
  };
}

std::optional<std::string> check_and_download_update(const shell::AppHandle& app,
                                                     const UpdaterOps& ops) {
  auto pending = app.state<PendingUpdate>();
  bool waiting = false;
  {
    std::lock_guard lock(pending->mutex);
    waiting = pending->slot.has_value();
  }
  // While an update waits no newer release is looked for; the page is only
  // reminded.
  if (waiting) {
    announce_pending_update(app);
    return std::nullopt;
  }

  // Without a key no package could ever be verified: ask nothing at all
  // rather than download every package only to refuse it.
  if (auto settings = app.try_state<shell::UpdaterSettings>();
      settings && settings->pubkey.empty()) {
    return std::string(NO_UPDATE_KEY_TEXT);
  }

  // Left empty, this makes build use the settings' list; an override replaces that whole list with
  // its one URL.
  std::optional<std::vector<std::string>> endpoints;
  if (auto override_url = shell::read_env_utf8("VELTO_DESK_UPDATE_URL")) {
    auto url = web::Url::parse(*override_url);
    if (!url) return url.error().message;
    auto settings = app.try_state<shell::UpdaterSettings>();
    // Missing settings count as not allowing insecure transport, so an http override is then
    // refused.
    bool insecure_allowed = settings && settings->dangerous_insecure_transport_protocol;
    if (!insecure_allowed && url->scheme() != "https") return std::string(INSECURE_ENDPOINT_TEXT);
    endpoints = std::vector<std::string>{url->href()};
  }

  auto updater = ops.build(app, std::move(endpoints));
  if (!updater) return updater.error().message;
  auto update = ops.check(*updater);
  if (!update) return update.error().message;
  // The outer result carries a failure, the inner optional the answer: empty means nothing newer,
  // which counts as success.
  if (!*update) return std::nullopt;
  auto package = ops.download(*updater, **update);
  if (!package) return package.error().message;

  // Printed before the update is moved into the slot, because its version text cannot be relied on
  // afterwards.
  shell::print_diagnostic("[updater] " + (*update)->version + " 내려받음");
  {
    std::lock_guard lock(pending->mutex);
    pending->slot = DownloadedUpdate{std::move(**update), std::move(*package)};
  }
  announce_pending_update(app);
  return std::nullopt;
}

}  // namespace velto_desk
