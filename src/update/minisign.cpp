/*
 * Reads minisign key and signature texts into fixed-size records and checks signed data with
 * libsodium. Both readers split the text into lines, decode base64 to an exact size and only then
 * cut it at fixed offsets, so the copies stay within the bytes. Verification takes the two records
 * and succeeds only when the key ids match and both signatures hold, the global one and the one
 * over the data.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base64.h"

namespace velto_desk {

namespace {

constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// Splits text into lines at "\n", dropping a "\r" before it; a final line
// without "\n" counts too.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a further "\n", end is npos and substr takes the rest. "a\r\nb" gives "a" and "b";
    // "a\n" gives just "a", with no empty line after it.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Base64 of a fixed size; a wrong size is malformed minisign data.
shell::Result<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size) {
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() != size) return shell::fail(MINISIGN_INVALID_ENCODING);
  return bytes;
}

bool sodium_ready() {
  // sodium_init gives 1 when it has already run, so only negative values are failures. The static
  // keeps the first result, a failure included, for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

shell::Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2) return shell::fail(MINISIGN_INVALID_ENCODING);
  auto bytes = decode_exact(lines[1], 42);
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return shell::fail(MINISIGN_UNSUPPORTED_ALGORITHM);
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

shell::Result<MinisignSignature> read_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 4) return shell::fail(MINISIGN_INVALID_ENCODING);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the Ed25519 signature.
  auto bytes = decode_exact(lines[1], 74);
  if (!bytes) return std::unexpected(bytes.error());
  MinisignSignature signature;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.prehashed = false;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else {
    return shell::fail(MINISIGN_UNSUPPORTED_ALGORITHM);
  }
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  if (!lines[2].starts_with(TRUSTED_PREFIX)) return shell::fail(MINISIGN_INVALID_ENCODING);
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  auto global = decode_exact(lines[3], 64);
  if (!global) return std::unexpected(global.error());
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

shell::Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data) {
  // The ids are compared first so that a mismatched key gets its own message; the id itself proves
  // nothing.
  if (key.key_id != signature.key_id) return shell::fail(MINISIGN_DIFFERENT_KEY);
  if (!sodium_ready()) return shell::fail("the cryptography library could not be initialised");

  // The signed message is the 64 raw signature bytes followed by the comment without its prefix: a
  // 20-byte comment makes 84 bytes. A changed comment therefore fails here.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return shell::fail(MINISIGN_VERIFICATION_FAILED);
  }

  int rc = 0;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // No key is passed, so this is plain BLAKE2b. The output length is part of the hash's
    // parameters, so it must stay 64 to match the signer's value.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                     key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return shell::fail(MINISIGN_VERIFICATION_FAILED);
  return {};
}

}  // namespace velto_desk
