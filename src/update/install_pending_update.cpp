#include "install_pending_update.h"

#include "pending_update.h"
#include "resume_record.h"
#include "shell/platform.h"
#include "updater.h"

namespace velto_desk {

InstallOps default_install_ops() {
  return InstallOps{
      [](const Update& update, std::span<const std::uint8_t> package) {
        return verify_update_signature(update, package);
      },
      [](const Update& update, std::span<const std::uint8_t> package) {
        return install_update_package(update, package);
      },
      [](const shell::AppHandle& app) { app.restart_application(); },
  };
}

void install_pending_update(const shell::AppHandle& app, std::string return_path) {
  install_pending_update(app, std::move(return_path), default_install_ops());
}

void install_pending_update(const shell::AppHandle& app, std::string return_path,
                            const InstallOps& ops) {
  std::optional<DownloadedUpdate> taken;
  {
    auto pending = app.state<PendingUpdate>();
    std::lock_guard lock(pending->mutex);
    taken.swap(pending->slot);
  }
  // Another install request took it first, or nothing was downloaded yet.
  if (!taken) return;

  write_resume_record(app, return_path);

  // The bytes have waited in memory since the download: check them again
  // right before they replace the application.
  auto status = ops.verify(taken->update, taken->package);
  if (status) status = ops.install(taken->update, taken->package);
  if (status) {
    ops.restart(app);
    return;
  }

  shell::print_diagnostic("[updater] 설치 실패: " + status.error().message);
  auto pending = app.state<PendingUpdate>();
  std::lock_guard lock(pending->mutex);
  pending->slot = std::move(taken);
}

}  // namespace velto_desk
