/*
 * Turns the address that ends a browser sign-in into a navigation of window "main".
 * on_deep_link_urls parses the event payload and passes its URLs, in order, to handle_deep_link,
 * which drops an immediate repeat, asks deep_link_target for the console address and then drives
 * the window. The only state kept between calls is the app's LastDeepLink, guarded by its own
 * mutex.
 */
#include "deep_link.h"

#include <nlohmann/json.hpp>

#include "console.h"
#include "query_pairs.h"

namespace velto_desk {

namespace {

bool is_token_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Remembers address and tells whether it repeats the one before. Without the
// state nothing is remembered and nothing counts as a repeat.
bool is_repeat(const shell::AppHandle& app, const std::string& address) {
  auto last = app.try_state<LastDeepLink>();
  if (!last) return false;
  // One lock covers both the comparison and the store, so two threads bringing the same address
  // cannot both find it new.
  std::lock_guard lock(last->mutex);
  // Only the address just before counts: A, A, B, A is handled as A, B, A.
  if (last->last == address) return true;
  last->last = address;
  return false;
}

struct SignInReply {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// A later pair of the same name replaces an earlier one.
SignInReply read_reply(const web::Url& url) {
  SignInReply reply;
  for (const auto& pair : query_pairs(url)) {
    if (pair.first == "code") {
      reply.code = take_query_value(pair);
    } else if (pair.first == "state") {
      reply.state = take_query_value(pair);
    } else if (pair.first == "error") {
      reply.error = take_query_value(pair);
    }
  }
  return reply;
}

const char* deep_link_scheme() { return dev_variant() ? "veltodesk-dev" : "veltodesk"; }

}  // namespace

bool is_valid_token(std::string_view text, std::size_t min_len) {
  // Both bounds are inclusive: with CODE_MIN_LEN, 32 and 128 bytes pass, 31 and 129 do not.
  if (text.size() < min_len || text.size() > TOKEN_MAX_LEN) return false;
  for (char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::vector<web::Url>> read_deep_link_payload(std::string_view payload) {
  // The false argument turns off exceptions, so malformed JSON comes back as a discarded value. An
  // empty array is valid and gives an empty list, not std::nullopt.
  auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<web::Url> urls;
  urls.reserve(json.size());
  for (const auto& element : json) {
    if (!element.is_string()) return std::nullopt;
    auto url = web::Url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

bool is_deep_link_address(std::string_view address) {
  auto url = web::Url::parse(address);
  return url && url->scheme() == deep_link_scheme();
}

std::optional<std::string> deep_link_target(std::string_view address) {
  const std::string origin = console_origin();
  auto url = web::Url::parse(address);
  if (!url) return std::nullopt;
  if (url->scheme() != deep_link_scheme() || !url->has_host() || url->hostname() != "auth") {
    return std::nullopt;
  }
  auto reply = read_reply(*url);
  if (reply.code && reply.state && is_valid_token(*reply.code, CODE_MIN_LEN) &&
      is_valid_token(*reply.state, STATE_MIN_LEN)) {
    // Both passed the token test, so neither needs escaping.
    return origin + CODE_EXCHANGE_PATH + "?code=" + *reply.code + "&state=" + *reply.state;
  }
  // Reached when code or state is absent or malformed, so a valid pair wins over an error in the
  // same address. A 31-byte code with an error goes to the cancelled login; without one it goes
  // nowhere.
  if (reply.error) return origin + LOGIN_CANCEL_PATH;
  return std::nullopt;
}

void handle_deep_link(const shell::AppHandle& app, const std::string& address) {
  // Runs before the target is worked out, so an address that leads nowhere is remembered too and
  // replaces the previous one.
  if (is_repeat(app, address)) return;
  auto target = deep_link_target(address);
  if (!target) return;
  auto window = app.find_window("main");
  if (!window) return;
  // A console base that is not a URL gives a target that does not parse
  // either; the window still comes to the front.
  if (auto url = web::Url::parse(*target)) {
    (void)window->send_window_command(shell::command::Navigate{url->href()});
  }
  (void)window->send_window_command(shell::command::Show{});
  (void)window->send_window_command(shell::command::Unminimize{});
  (void)window->send_window_command(shell::command::SetFocus{});
}

void on_deep_link_urls(const shell::AppHandle& app, const std::string& payload) {
  auto urls = read_deep_link_payload(payload);
  if (!urls) return;
  // Passes the serialised form, so spellings that parse to the same URL count as repeats.
  for (const auto& url : *urls) handle_deep_link(app, url.href());
}

}  // namespace velto_desk
