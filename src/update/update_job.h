// One update job: check the manifest, download and verify a newer package,
// keep it waiting and announce it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "updater.h"

namespace velto_desk {

// The updater component's operations the job uses; tests replace them.
struct UpdaterOps {
  std::function<shell::Result<Updater>(const shell::AppHandle&,
                                       std::optional<std::vector<std::string>>)>
      build;
  std::function<shell::Result<std::optional<Update>>(const Updater&)> check;
  // Downloads and verifies the package.
  std::function<shell::Result<std::vector<std::uint8_t>>(const Updater&, const Update&)> download;
};

UpdaterOps default_updater_ops();

inline constexpr const char* INSECURE_ENDPOINT_TEXT =
    "The configured updater endpoint must use a secure protocol like `https`.";

inline constexpr const char* NO_UPDATE_KEY_TEXT =
    "this build has no update key (UPDATE_PUBLIC_KEY was empty when it was configured), so it "
    "makes no update request";

// Nothing on success (update stored, none newer, or one already waiting);
// otherwise the failure's display text. Prints only "[updater] <v> 내려받음".
std::optional<std::string> check_and_download_update(const shell::AppHandle& app,
                                                     const UpdaterOps& ops = default_updater_ops());

}  // namespace velto_desk
