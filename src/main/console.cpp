/*
 * Decides which console address is in use and whether this is the development variant. The variant
 * is kept in one atomic, so it has to be set before the address functions are called; until then
 * they choose production. An environment override changes the base address and origin but not the
 * two built-in host names.
 */
#include "console.h"

#include <atomic>
#include <chrono>

#include "shell/platform.h"
#include "velto_build_config.h"
#include "web/url.h"

namespace velto_desk {

namespace {

// 0 unset, 1 production, 2 development. Written once before any reader runs.
std::atomic<int> dev_variant_state{0};

std::string host_of(std::string_view address) {
  auto url = web::Url::parse(address);
  return url ? url->hostname() : std::string();
}

}  // namespace

bool identifier_is_dev(std::string_view identifier) { return identifier.ends_with(".dev"); }

void set_dev_variant_from_identifier(std::string_view identifier) {
  int expected = 0;
  // The exchange succeeds only from 0, so the first identifier fixes the variant and later calls
  // change nothing.
  dev_variant_state.compare_exchange_strong(expected, identifier_is_dev(identifier) ? 2 : 1);
}

bool dev_variant() { return dev_variant_state.load() == 2; }

std::string console_base_url() {
  // The override wins in both variants and is not parsed here, so callers must cope with text that
  // is no URL.
  if (auto value = shell::read_env_utf8("VELTO_DESK_URL")) return *value;
  return std::string(dev_variant() ? build_config::DEVELOPMENT_CONSOLE_URL
                                   : build_config::PRODUCTION_CONSOLE_URL);
}

std::string console_origin() {
  std::string base = console_base_url();
  // A base that parses loses its path; one that does not, such as "abc//", only becomes "abc".
  if (auto url = web::Url::parse(base)) return url->origin();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string production_console_host() { return host_of(build_config::PRODUCTION_CONSOLE_URL); }
std::string development_console_host() { return host_of(build_config::DEVELOPMENT_CONSOLE_URL); }

std::uint64_t now_unix_secs() {
  auto since = shell::wall_clock_now().time_since_epoch();
  // A negative count would wrap to a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace velto_desk
