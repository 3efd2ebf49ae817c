// A real web view whose frames run the shell's page scripts and the
// plugins' scripts, with the bridge scheme answered by a fake application's
// bridge (the program's table, a window "main"): what a page script does
// through the command entry point, seen from both ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.h"
#include "shell/testing/fake_backend.h"

namespace bridge_page_test {

class BridgePage {
 public:
  // plugins: registered with the fake application; their page scripts
  // run in the page after the shell's.
  explicit BridgePage(std::vector<std::unique_ptr<shell::Plugin>> plugins);
  ~BridgePage();

  // Loads html as if served from base_uri, then runs the body of an async
  // function in the top frame and returns what it resolved with (or
  // {"error": ...}).
  nlohmann::json run(const std::string& html, const std::string& base_uri,
                     const std::string& check);

  // Window commands the bridge sent to window "main".
  std::vector<shell::WindowCommand> window_commands();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A plugin that keeps its calls and answers each with `answer`.
class RecordingPlugin : public shell::Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<shell::PageScript> scripts,
                  std::shared_ptr<std::vector<shell::InvokeCall>> calls);
  std::string_view name() const override { return name_; }
  std::vector<shell::PageScript> page_scripts() const override { return scripts_; }
  bool invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) override;

 private:
  std::string name_;
  std::vector<shell::PageScript> scripts_;
  std::shared_ptr<std::vector<shell::InvokeCall>> calls_;
};

}  // namespace bridge_page_test
