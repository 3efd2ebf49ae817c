// The manifest reader and what it leans on: JSON from the server into a
// release record, semantic versions, RFC 3339 dates and endpoint
// placeholders. Nothing may crash; every refusal is a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "manifest.h"
#include "rfc3339.h"
#include "semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_discarded()) {
    auto manifest = velto_desk::read_release_manifest(json);
    if (manifest) {
      // What was accepted prints and re-reads as the same version.
      auto again = velto_desk::parse_semver(velto_desk::format_semver(manifest->version));
      if (!again || velto_desk::compare_semver(*again, manifest->version) != 0) __builtin_trap();
    } else if (manifest.error().message.empty()) {
      __builtin_trap();
    }
  }

  if (auto version = velto_desk::parse_semver(text)) {
    if (velto_desk::format_semver(*version) != text) __builtin_trap();
    if (velto_desk::compare_semver(*version, *version) != 0) __builtin_trap();
  }
  (void)velto_desk::check_rfc3339(text);
  velto_desk::PlaceholderValues values{velto_desk::encode_current_version(text), "linux", "x86_64",
                                       "app"};
  (void)velto_desk::substitute_placeholders(text, values);
  return 0;
}
