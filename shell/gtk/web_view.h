// The web view of a window: settings, page scripts and its own signals.
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/window.h"

namespace shell::gtk {

struct NativeWindow;

// A new web view on the context with its own user content manager holding
// every page script at document start.
GtkWidget* make_web_view(WebKitWebContext* context, const WindowOptions& options,
                         const std::vector<PageScript>& scripts);

// Page loads, web-process ends, printing and pointer presses.
void connect_web_view(NativeWindow& native);

// Navigation and new-window decisions (policies.cpp).
void connect_policies(NativeWindow& native);

}  // namespace shell::gtk
