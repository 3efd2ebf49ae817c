// The setup hook: brings the running application into its working state
// before any window is shown.
#pragma once

#include <functional>
#include <string>

#include "shell/app.h"

namespace velto_desk {

enum class SetupThread { DeveloperScript, Updater };

// What setup_app decides from outside: the variant, and how its threads are
// started (detached, by default with shell::spawn_thread).
struct SetupSeams {
  bool dev = false;
  std::function<void(SetupThread, std::function<void()>)> spawn;
};

// The product name titles window "main". The only error is that of creating
// the window.
shell::Status setup_app(shell::App& app, const std::string& product_name);
shell::Status setup_app(shell::App& app, const std::string& product_name, const SetupSeams& seams);

}  // namespace velto_desk
