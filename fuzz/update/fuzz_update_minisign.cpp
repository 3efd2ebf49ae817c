// The minisign readers and the verification entry point with hostile key,
// signature and package bytes. The input is split at the first two NUL
// bytes into signature text, public key and package.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base64.h"
#include "minisign.h"
#include "updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // The decoded file forms, read directly.
  (void)velto_desk::read_minisign_public_key(text);
  (void)velto_desk::read_minisign_signature(text);
  if (auto bytes = velto_desk::decode_base64(text)) {
    if (velto_desk::encode_base64(bytes->data(), bytes->size()) != text) __builtin_trap();
  }

  std::size_t first = text.find('\0');
  std::size_t second = first == std::string_view::npos ? first : text.find('\0', first + 1);
  std::string_view signature = text.substr(0, first);
  std::string_view key = first == std::string_view::npos
                             ? std::string_view()
                             : text.substr(first + 1, second - first - 1);
  std::string_view package =
      second == std::string_view::npos ? std::string_view() : text.substr(second + 1);
  // Also as base64 of the file forms, the way they are configured.
  std::string signature_b64 = velto_desk::encode_base64(
      reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size());
  std::string key_b64 =
      velto_desk::encode_base64(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                      package.size());
  for (auto [s, k] : {std::pair{std::string_view(signature), key},
                      std::pair{std::string_view(signature_b64), std::string_view(key_b64)}}) {
    auto ok = velto_desk::verify_update_signature(bytes, s, k, {"0.3.0", true});
    if (!ok && ok.error().message.empty()) __builtin_trap();
  }
  return 0;
}
