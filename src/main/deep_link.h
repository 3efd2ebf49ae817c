// Sign-in deep links: the return address of the system browser's sign-in.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "web/url.h"

namespace velto_desk {

inline constexpr std::size_t CODE_MIN_LEN = 32;
inline constexpr std::size_t STATE_MIN_LEN = 16;
inline constexpr std::size_t TOKEN_MAX_LEN = 128;

inline constexpr const char* CODE_EXCHANGE_PATH = "/api/auth/app/exchange";
inline constexpr const char* LOGIN_CANCEL_PATH = "/login?app_login=cancel";

// The last address handed to handle_deep_link, so an exact repeat is ignored.
struct LastDeepLink {
  std::mutex mutex;
  std::optional<std::string> last;
};

// min <= length <= TOKEN_MAX_LEN bytes, every byte an ASCII letter, digit,
// "-" or "_".
bool is_valid_token(std::string_view text, std::size_t min_len);

// The event payload as a list of URLs: a JSON array of strings, each an
// absolute URL. Anything else gives nothing, so no part of a bad payload is
// ever acted on.
std::optional<std::vector<web::Url>> read_deep_link_payload(std::string_view payload);

// Whether address is of the application's own scheme (veltodesk, or
// veltodesk-dev in the development variant), whatever it asks for.
bool is_deep_link_address(std::string_view address);

// Where a sign-in return address sends window "main": the code exchange, the
// cancelled login, or nowhere (std::nullopt) when the address is not ours.
std::optional<std::string> deep_link_target(std::string_view address);

void handle_deep_link(const shell::AppHandle& app, const std::string& address);
// Listener of the application event "deep-link://new-url".
void on_deep_link_urls(const shell::AppHandle& app, const std::string& payload);

}  // namespace velto_desk
