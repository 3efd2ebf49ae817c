// The application's one web context, made before any web view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "gtk/gobject_ptr.h"
#include "gtk/schemes.h"

namespace shell::gtk {

// Website data and cookies live in the application's XDG data and cache
// folders (named after the identifier); both shell schemes are registered.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier, SchemeClient& schemes);

// Test builds only: lets pages of the given hosts present any certificate of
// pem_text (PEM blocks, compiled in). An empty text trusts nothing extra.
void trust_extra_certificate(WebKitWebContext* context, std::string_view pem_text,
                             const std::vector<std::string>& hosts);

}  // namespace shell::gtk
