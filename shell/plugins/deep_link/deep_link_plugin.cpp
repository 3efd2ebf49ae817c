/*
 * Turns the addresses of an Opened run event into one page event and a stored list. Setup fixes
 * the scheme filter and registers the state object; the run-event handler and current_deep_links
 * both look that object up, so setup must have succeeded before either runs. Its mutex guards the
 * list, which is replaced whole, never appended to.
 */
#include "shell/plugins/deep_link.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "plugins/deep_link/deep_link_schemes.h"
#include "web/url.h"

namespace shell {

namespace {

// Managed state of the plugin: the addresses last handed over.
struct DeepLinkState {
  std::mutex mutex;
  std::optional<std::vector<std::string>> current;
};

class DeepLinkPlugin : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  Status setup(const AppHandle& app, const nlohmann::json* settings) override {
    auto schemes = read_deep_link_schemes(settings);
    if (!schemes) return std::unexpected(schemes.error());
    schemes_ = std::move(*schemes);
    app.register_state(std::make_shared<DeepLinkState>());
    return {};
  }

  void on_run_event(const AppHandle& app, const RunEvent& event) override {
    if (event.kind != RunEvent::Kind::Opened) return;
    std::vector<std::string> accepted;
    for (const auto& address : event.urls) {
      auto url = web::Url::parse(address);
      if (url && accepts(url->scheme())) {
        accepted.push_back(url->href());
      }
    }
    // With nothing accepted, no event goes out and the previously stored list stays.
    if (accepted.empty()) return;
    // The JSON array copies the texts, so accepted can still be moved into the state below.
    nlohmann::json payload = accepted;
    app.emit_event(DEEP_LINK_EVENT, payload.dump());
    auto state = app.state<DeepLinkState>();
    std::lock_guard lock(state->mutex);
    state->current = std::move(accepted);
  }

 private:
  // Without declared schemes every address is passed on; the listener tests
  // what it is given anyway.
  bool accepts(std::string_view scheme) const {
    // An empty list is not the same as none: it holds no match, so every address is refused.
    return !schemes_ || std::ranges::find(*schemes_, scheme) != schemes_->end();
  }

  std::optional<std::vector<std::string>> schemes_;  // lower case
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

Result<std::optional<std::vector<std::string>>> current_deep_links(const AppHandle& app) {
  auto state = app.state<DeepLinkState>();
  std::lock_guard lock(state->mutex);
  return state->current;
}

}  // namespace shell
