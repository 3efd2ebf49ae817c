// AppContext: everything fixed at build time that the shell is handed when
// the application is built.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/context.h"
#include "shell/error.h"

namespace velto_desk {

using AppContext = shell::Context;

inline constexpr std::string_view PRODUCT_NAME = "Velto Desk";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "벨토 데스크 — 맥 데스크톱 앱";
inline constexpr std::string_view PACKAGE_NAME = "velto-desk";

// Fails when the access-control table cannot be built or the version text
// is not a semantic version.
shell::Result<AppContext> build_app_context(std::shared_ptr<const shell::PageProvider> pages);

// MAJOR.MINOR.PATCH with an optional "-" pre-release and "+" build part.
std::optional<shell::SemVer> parse_package_version(std::string_view text);

}  // namespace velto_desk
