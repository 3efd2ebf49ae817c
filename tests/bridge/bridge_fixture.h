// A fake application with the real access-control table and a window
// "main", and a way to send it bridge calls the way the backend does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl.h"
#include "shell/plugin.h"
#include "shell/testing/fake_backend.h"

namespace bridge_test {

// The program's table, as the application is given it.
std::shared_ptr<const shell::AccessControlTable> program_table();

// The origins the table grants, from the build configuration.
std::string production_origin();
std::string development_origin();
// Host names of the two consoles, without any port.
std::string production_hostname();
std::string development_hostname();
// The console origin's scheme and host with another port than its own.
std::string with_other_port(const std::string& origin);

// A plugin that answers every call with "<plugin>|<command>" and keeps the
// calls it was given.
class EchoPlugin : public shell::Plugin {
 public:
  explicit EchoPlugin(std::string name, std::shared_ptr<std::vector<shell::InvokeCall>> calls)
      : name_(std::move(name)), calls_(std::move(calls)) {}
  std::string_view name() const override { return name_; }
  bool invoke(const shell::AppHandle&, shell::InvokeCall call, shell::Responder respond) override;

 private:
  std::string name_;
  std::shared_ptr<std::vector<shell::InvokeCall>> calls_;
};

struct Call {
  std::string origin;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string window = "main";
  std::string webview = "main";
};

class BridgeApp {
 public:
  // The real table, with echo plugins named "notification" and "opener".
  BridgeApp();
  BridgeApp(std::shared_ptr<const shell::AccessControlTable> table,
            std::vector<std::unique_ptr<shell::Plugin>> plugins);

  // Sends one call and waits (up to a few seconds, running posted tasks)
  // for its answer; the answer text parsed as JSON. A second answer or none
  // fails the test.
  nlohmann::json send(const Call& call);
  nlohmann::json send_body(const std::string& body, const std::string& origin,
                           const std::string& window = "main", const std::string& webview = "main");
  // The raw answer text.
  std::string send_raw(const std::string& body, const std::string& origin,
                       const std::string& window = "main", const std::string& webview = "main");

  shell::testing::FakeBackend& backend() { return *app_.backend; }
  shell::AppHandle handle() const { return app_.handle(); }
  const std::vector<shell::InvokeCall>& calls() const { return *calls_; }

 private:
  void create_main_window();

  std::shared_ptr<std::vector<shell::InvokeCall>> calls_ =
      std::make_shared<std::vector<shell::InvokeCall>>();
  shell::testing::FakeApp app_;
};

// The refusal the table gives a key.
std::string not_allowed(const std::string& key);

// A grant for local content in window "main", for hand-made tables.
shell::AccessGrant local_grant_for_main();

}  // namespace bridge_test
