/*
 * Accepts an update package only when its minisign signature verifies against the given public key
 * and the signature's trusted comment agrees with the caller's version rule. Key and signature
 * both arrive as base64 of whole files, so each is decoded and then parsed. The first failing step
 * returns its error and ends the check. The trusted comment is judged last, once verify_minisign
 * has succeeded over the package bytes.
 */
#include "signature_check.h"

#include "base64.h"
#include "minisign.h"
#include "semver.h"
#include "shell/platform.h"

namespace velto_desk {

namespace {

// "The rest names the manifest's version": leading "v"s ignored; as
// versions when both parse, else as texts.
bool names_version(std::string_view signed_text, std::string_view announced) {
  while (signed_text.starts_with('v')) signed_text.remove_prefix(1);
  while (announced.starts_with('v')) announced.remove_prefix(1);
  auto a = parse_semver(signed_text);
  auto b = parse_semver(announced);
  // Build metadata counts here: "v1.2.0" matches "1.2.0", but "1.2.0+a" does not match "1.2.0+b".
  if (a && b) return compare_semver(*a, *b) == 0;
  return signed_text == announced;
}

// Splits the comment at tabs and holds every "version:" field to the rule, so a second field that
// disagrees fails even after a first that matched.
shell::Status check_signed_version(std::string_view trusted_comment,
                                   const SignedVersionRule& rule) {
  bool found = false;
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find('\t', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view field = trusted_comment.substr(start, end - start);
    // For the last field end is the size, so start becomes size + 1 and the loop ends.
    start = end + 1;
    if (!field.starts_with("version:")) continue;
    found = true;
    std::string_view signed_version = field.substr(8);
    // An empty announced version skips the comparison, yet the field still counts as found.
    if (!rule.announced_version.empty() && !names_version(signed_version, rule.announced_version)) {
      return shell::fail("The update was signed for version " + std::string(signed_version) +
                         " but the update endpoint announced version " + rule.announced_version +
                         ". The endpoint response may have been tampered with to force installing "
                         "a different release.");
    }
  }
  if (!found && rule.require_signed_version) {
    return shell::fail(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  return {};
}

}  // namespace

shell::Status verify_update_signature(std::span<const std::uint8_t> package,
                                      std::string_view signature_text, std::string_view public_key,
                                      const SignedVersionRule& rule) {
  auto key_bytes = decode_base64(public_key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto key = read_minisign_public_key(
      std::string_view(reinterpret_cast<const char*>(key_bytes->data()), key_bytes->size()));
  if (!key) return std::unexpected(key.error());

  auto signature_bytes = decode_base64(signature_text);
  if (!signature_bytes) return std::unexpected(signature_bytes.error());
  // Only a view: signature_bytes must outlive it.
  std::string_view signature_file(reinterpret_cast<const char*>(signature_bytes->data()),
                                  signature_bytes->size());
  // Base64 can decode to arbitrary bytes, so text is ensured before parsing.
  if (!shell::is_valid_utf8(signature_file)) {
    return shell::fail(
        "the signature could not be decoded as text; it must be the base64 form of the whole "
        "signature file written when the package was signed");
  }
  auto signature = read_minisign_signature(signature_file);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = verify_minisign(*key, *signature, package); !ok) return ok;
  return check_signed_version(signature->trusted_comment, rule);
}

}  // namespace velto_desk
