/*
 * Answers the page's notification commands, some at once from shared state and others after the
 * notification server has replied. Showing and closing start one bus call per item, and a shared
 * Joined folds the replies into a single response. The active map ties the parts together: a
 * successful show adds an entry, a closed signal or a close request removes it, and get_active
 * lists what is left. Set-up creates the server connection object, and until then show requests
 * are refused.
 */
#include "shell/plugins/notification.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop_notifications.h"
#include "notification_args.h"
#include "notification_page_js.h"

namespace shell {
namespace {

using notification::DesktopNotifications;
using notification::NotificationContent;

// What the plugin keeps between calls. Bus replies update it from the bus
// worker, commands read it on the UI thread.
struct NotificationState {
  // Guards all the members below.
  std::mutex mutex;
  // Notifications the server showed for us and has not reported closed.
  std::map<std::uint32_t, NotificationContent> active;
  // Keyed by the channel's "id", with the complete arguments as the value, so creating the same id
  // again replaces the channel.
  std::map<std::string, nlohmann::json> channels;
  nlohmann::json action_types = nlohmann::json::array();
  // Complete argument objects; registering the same one twice stores two entries.
  std::vector<nlohmann::json> listeners;
};

// Several bus calls answered as one: the first failure, or null once all
// succeeded. Every callback runs on the bus worker, one after another.
class Joined {
 public:
  // The count must be at least 1. With 0 no callback would ever call finish and the page's promise
  // would stay open, so both users answer an empty list themselves.
  Joined(std::size_t count, Responder respond) : left_(count), respond_(std::move(respond)) {}
  void finish(std::expected<void, std::string> result) {
    // A failure is remembered but does not end the wait. With three calls of which the second
    // fails, left_ goes 3, 2, 1, 0 and the second call's error is sent after the third reply.
    // Later errors are dropped.
    if (!result && !error_) error_ = result.error();
    if (--left_ > 0) return;
    if (error_) {
      respond_(std::unexpected(*error_));
    } else {
      respond_(nlohmann::json(nullptr));
    }
  }

 private:
  std::size_t left_;
  std::optional<std::string> error_;
  Responder respond_;
};

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  Status setup(const AppHandle& app, const nlohmann::json*) override {
    const auto& context = app.context();
    // Falls back from the package name to the product name and then to a fixed text, so a missing
    // name still leaves the server something to display.
    std::string app_name = !context.package.name.empty()
                               ? context.package.name
                               : context.config.product_name.value_or("Velto Desk");
    // Held weakly by the callback, so a signal that arrives after the plugin is gone finds no
    // state and does nothing.
    std::weak_ptr<NotificationState> state = state_;
    desktop_ = std::make_unique<DesktopNotifications>(
        std::move(app_name), context.config.identifier, [state](std::uint32_t id) {
          if (auto alive = state.lock()) {
            std::lock_guard lock(alive->mutex);
            // Erasing an id that is not in the map has no effect, so signals about other
            // notifications are harmless here.
            alive->active.erase(id);
          }
        });
    return {};
  }

  std::vector<PageScript> page_scripts() const override {
    // The length is given explicitly, so the embedded bytes need no terminating zero.
    return {
        PageScript{std::string(reinterpret_cast<const char*>(velto_embedded::notification_page_js),
                               velto_embedded::notification_page_js_size),
                   ScriptFrames::AllFrames}};
  }

  // Each known command returns true, even when its arguments are refused, because the page has
  // then been or will be answered. Showing and closing move respond into their helper, which
  // answers later from the bus worker or at once when there is nothing to send. An unknown command
  // returns false with respond untouched.
  bool invoke(const AppHandle&, InvokeCall call, Responder respond) override {
    const auto& command = call.command;
    const auto& args = call.args;
    // The desktop shows notifications without asking the user first.
    if (command == "is_permission_granted") return answer(respond, true);
    if (command == "request_permission" || command == "permission_state" ||
        command == "check_permissions") {
      return answer(respond, "granted");
    }
    if (command == "notify" || command == "show") {
      auto content = notification::read_notification(args);
      if (!content) return refuse(respond, content.error());
      show_all({std::move(*content)}, std::move(respond));
      return true;
    }
    if (command == "batch") {
      auto batch = notification::read_batch(args);
      if (!batch) return refuse(respond, batch.error());
      show_all(std::move(*batch), std::move(respond));
      return true;
    }
    if (command == "get_active") return answer(respond, active_list());
    // Nothing can be pending, because read_notification refuses any entry with a schedule.
    if (command == "get_pending") return answer(respond, nlohmann::json::array());
    // With no scheduled notifications to cancel, both commands close ones that are showing.
    if (command == "remove_active" || command == "cancel") {
      auto ids = notification::read_notification_ids(args);
      if (!ids) return refuse(respond, ids.error());
      close_all(*ids, std::move(respond));
      return true;
    }
    if (command == "create_channel") {
      auto id = notification::read_text(args, "id");
      if (!id) return refuse(respond, id.error());
      std::lock_guard lock(state_->mutex);
      state_->channels[*id] = args;
      return answer(respond, nullptr);
    }
    if (command == "delete_channel") {
      auto id = notification::read_text(args, "id");
      if (!id) return refuse(respond, id.error());
      std::lock_guard lock(state_->mutex);
      // Deleting an unknown channel still succeeds.
      state_->channels.erase(*id);
      return answer(respond, nullptr);
    }
    if (command == "list_channels") {
      auto list = nlohmann::json::array();
      std::lock_guard lock(state_->mutex);
      // The map yields the channels in order of id, each as it was sent to create_channel.
      for (const auto& [id, channel] : state_->channels) list.push_back(channel);
      return answer(respond, std::move(list));
    }
    if (command == "register_action_types") {
      auto types = args.find("types");
      if (types == args.end() || !types->is_array()) {
        return refuse(respond, "invalid args `types`: expected a list");
      }
      std::lock_guard lock(state_->mutex);
      // Replaces the earlier list as a whole; the elements themselves are not checked.
      state_->action_types = *types;
      return answer(respond, nullptr);
    }
    if (command == "register_listener") {
      auto event = notification::read_text(args, "event");
      if (!event) return refuse(respond, event.error());
      std::lock_guard lock(state_->mutex);
      state_->listeners.push_back(args);
      return answer(respond, nullptr);
    }
    if (command == "remove_listener") {
      auto event = notification::read_text(args, "event");
      if (!event) return refuse(respond, event.error());
      std::lock_guard lock(state_->mutex);
      // Matches on the complete arguments, so the page must send the same members and values it
      // registered with. All equal entries go at once, and finding none still counts as success.
      std::erase(state_->listeners, args);
      return answer(respond, nullptr);
    }
    return false;
  }

 private:
  // Returns true so that invoke can answer and report the command as handled in one statement.
  static bool answer(const Responder& respond, nlohmann::json value) {
    respond(std::move(value));
    return true;
  }
  static bool refuse(const Responder& respond, const std::string& text) {
    respond(std::unexpected(text));
    return true;
  }
  static bool refuse(const Responder& respond, const Error& error) {
    return refuse(respond, error.message);
  }

  nlohmann::json active_list() {
    auto list = nlohmann::json::array();
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, content] : state_->active) {
      list.push_back({{"id", id}, {"title", content.title}, {"body", content.body}});
    }
    return list;
  }

  void show_all(std::vector<NotificationContent> batch, Responder respond) {
    // Still null when set-up has not run.
    if (!desktop_) {
      respond(std::unexpected(std::string("notifications are unavailable")));
      return;
    }
    if (batch.empty()) {
      respond(nlohmann::json(nullptr));
      return;
    }
    // Shared by all the callbacks, so the responder lives until the last reply has come in.
    auto joined = std::make_shared<Joined>(batch.size(), std::move(respond));
    std::weak_ptr<NotificationState> state = state_;
    for (auto& content : batch) {
      desktop_->show(content,
                     [joined, state, content](std::expected<std::uint32_t, std::string> id) {
                       // A failed item is not recorded as active. The others stay on screen and in
                       // the map even though the page gets an error for the batch.
                       if (!id) {
                         joined->finish(std::unexpected(id.error()));
                         return;
                       }
                       // The entry is recorded before finish runs, so a page that calls get_active
                       // after its promise resolves finds it there. The lock ends with this block
                       // and is not held while the page is answered.
                       if (auto alive = state.lock()) {
                         std::lock_guard lock(alive->mutex);
                         alive->active[*id] = content;
                       }
                       joined->finish({});
                     });
    }
  }

  // Only notifications this application showed are closed: the server's
  // ids are shared by every application on the desktop.
  void close_all(const std::vector<std::uint32_t>& ids, Responder respond) {
    std::vector<std::uint32_t> ours;
    {
      // The block releases the lock before any bus call or response is made.
      std::lock_guard lock(state_->mutex);
      for (auto id : ids) {
        // The erase is both the ownership test and the removal, which also drops duplicates. For
        // ids 5, 5, 9 with only 5 active, the first 5 is taken, the second finds nothing and 9 is
        // skipped, so one close call is made.
        if (state_->active.erase(id) > 0) ours.push_back(id);
      }
    }
    // Ids that are unknown or already closed are not an error; the page gets null, as after a
    // successful close.
    if (ours.empty() || !desktop_) {  // nothing of ours is showing
      respond(nlohmann::json(nullptr));
      return;
    }
    auto joined = std::make_shared<Joined>(ours.size(), std::move(respond));
    for (auto id : ours) {
      desktop_->close(id, [joined](std::expected<void, std::string> result) {
        joined->finish(std::move(result));
      });
    }
  }

  // A shared pointer so that callbacks on the bus worker can hold it weakly.
  std::shared_ptr<NotificationState> state_ = std::make_shared<NotificationState>();
  // Created by setup. Declared after state_, so it is destroyed first.
  std::unique_ptr<DesktopNotifications> desktop_;
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell
