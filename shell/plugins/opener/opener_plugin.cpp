/*
 * Lets pages hand a URL to the desktop: a script goes into all frames, and `open_url` calls are
 * answered here. A call passes from argument reading to the scope check and then to a spawned
 * thread that does the opening. Bad arguments and refused URLs are answered at once on the calling
 * thread, and each path uses the responder exactly once.
 */
#include <optional>
#include <string>
#include <utility>

#include "opener_click_js.h"
#include "opener_scope.h"
#include "shell/plugins/opener.h"
#include "shell/thread.h"

namespace shell {

namespace {

struct OpenUrlArgs {
  std::string url;
  std::optional<std::string> with;
};

std::expected<OpenUrlArgs, std::string> read_open_url_args(const nlohmann::json& args) {
  OpenUrlArgs parsed;
  auto url = args.find("url");
  if (url == args.end())
    return std::unexpected("invalid args `url` for command `open_url`: missing");
  if (!url->is_string()) {
    return std::unexpected("invalid args `url` for command `open_url`: not a string");
  }
  parsed.url = url->get<std::string>();
  // A null `with` counts as absent, so {"url": "...", "with": null} leaves parsed.with empty,
  // while a number there is an error.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    if (!with->is_string()) {
      return std::unexpected("invalid args `with` for command `open_url`: not a string");
    }
    parsed.with = with->get<std::string>();
  }
  return parsed;
}

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  std::vector<PageScript> page_scripts() const override {
    std::string source(reinterpret_cast<const char*>(velto_embedded::opener_click_js),
                       velto_embedded::opener_click_js_size);
    return {PageScript{std::move(source), ScriptFrames::AllFrames}};
  }

  bool invoke(const AppHandle&, InvokeCall call, Responder respond) override {
    // False leaves the responder unused because the command belongs elsewhere; true means an
    // answer was given or will come from the thread, refusals included.
    if (call.command != "open_url") return false;
    auto args = read_open_url_args(call.args);
    if (!args) {
      respond(std::unexpected(std::move(args.error())));
      return true;
    }
    if (!opener::url_in_scope(args->url, args->with, call.scope_allow, call.scope_deny)) {
      std::string program = args->with ? " with " + *args->with : std::string();
      respond(std::unexpected("Not allowed to open url " + args->url + program));
      return true;
    }
    // The handler runs until it exits; keep that off the thread that
    // delivers bridge calls.
    spawn_thread([url = std::move(args->url), respond = std::move(respond)] {
      auto opened = open_in_system_browser(url);
      if (opened) {
        // Success carries no value, so the page receives a JSON null.
        respond(nlohmann::json(nullptr));
      } else {
        respond(std::unexpected(opened.error().message));
      }
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace shell
