/*
 * Filters the addresses of an Opened run event down to those that parse as URLs and match a
 * declared scheme, emits the survivors as one JSON array and then stores them for
 * current_deep_links. Set-up has to come first: it fills the scheme list and registers the state
 * object that both the event handler and the query look up. That state is shared between threads
 * and read or written under its own mutex.
 */
#include "shell/plugins/deep_link.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "web/url.h"

namespace shell {

namespace {

// Managed state of the plugin: the addresses last handed over.
struct DeepLinkState {
  std::mutex mutex;
  std::optional<std::vector<std::string>> current;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// non-ASCII byte in a plain char can be.
std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// {"desktop": {"schemes": ["veltodesk", ...]}}; none without settings.
Result<std::optional<std::vector<std::string>>> read_schemes(const nlohmann::json* settings) {
  // No list differs from an empty one: null settings accept every scheme, while "schemes": []
  // accepts none.
  if (settings == nullptr || settings->is_null()) return std::nullopt;
  const char* shape = "deep-link settings must be {\"desktop\": {\"schemes\": [text, ...]}}";
  if (!settings->is_object()) return fail(shape);
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return fail(shape);
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return fail(shape);
  std::vector<std::string> result;
  for (const auto& scheme : *schemes) {
    // One bad entry fails the whole list. The type test must come first, since get_ref throws on a
    // non-string.
    if (!scheme.is_string() || scheme.get_ref<const std::string&>().empty()) return fail(shape);
    // accepts() compares exactly, so a declared "VeltoDesk" is stored as "veltodesk".
    result.push_back(lower_ascii(scheme.get<std::string>()));
  }
  return std::optional(std::move(result));
}

class DeepLinkPlugin : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  Status setup(const AppHandle& app, const nlohmann::json* settings) override {
    auto schemes = read_schemes(settings);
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
    // When nothing passes the filter, no event goes out and the previously stored addresses stay
    // current.
    if (accepted.empty()) return;
    nlohmann::json payload = accepted;
    app.emit_event(DEEP_LINK_EVENT, payload.dump());
    auto state = app.state<DeepLinkState>();
    // Locked after the emit has returned, so the mutex is not held during it. The payload has its
    // own copy, which leaves accepted free to be moved.
    std::lock_guard lock(state->mutex);
    state->current = std::move(accepted);
  }

 private:
  // Without declared schemes every address is passed on; the listener tests
  // what it is given anyway.
  bool accepts(std::string_view scheme) const {
    return !schemes_ || std::ranges::find(*schemes_, scheme) != schemes_->end();
  }

  std::optional<std::vector<std::string>> schemes_;  // lower case
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

Result<std::optional<std::vector<std::string>>> current_deep_links(const AppHandle& app) {
  auto state = app.state<DeepLinkState>();
  std::lock_guard lock(state->mutex);
  // The copy is made before the lock is released, so the caller gets a consistent list.
  return state->current;
}

}  // namespace shell
