// minisign public keys and signatures, and their verification (Ed25519 over
// the data, or over its BLAKE2b-512 hash for prehashed signatures).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/error.h"

namespace velto_desk {

inline constexpr const char* MINISIGN_DIFFERENT_KEY =
    "The signature was created with a different key than the one provided";
inline constexpr const char* MINISIGN_VERIFICATION_FAILED = "The signature verification failed";
inline constexpr const char* MINISIGN_UNSUPPORTED_ALGORITHM =
    "This signature algorithm is not supported by this implementation";
inline constexpr const char* MINISIGN_INVALID_ENCODING = "Invalid encoding in minisign data";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the data's BLAKE2b-512 hash
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: an untrusted comment line, then the base64
// form of "Ed", the key id and the key.
shell::Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);
// The text of a signature file: untrusted comment, signature line, trusted
// comment line, global signature line.
shell::Result<MinisignSignature> read_minisign_signature(std::string_view text);

// Key id, then the global signature over signature and trusted comment,
// then the signature over the data.
shell::Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data);

}  // namespace velto_desk
