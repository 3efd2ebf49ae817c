/*
 * Fills the placeholders of an update URL and turns the server's JSON into a release record.
 * Reading stops at the first member that is wrong and returns its message, so a caller gets a
 * whole record or none. Version, notes and date are read first, then either the platform map or a
 * top-level URL and signature. The helpers in the unnamed namespace take the member's path as
 * text, so their messages can say where the bad value stood.
 */
#include "manifest.h"

#include "rfc3339.h"
#include "semver.h"
#include "web/url.h"

namespace velto_desk {

namespace {

// Words a value for an error message. Arrays and objects give only their kind, which keeps a whole
// map out of the message; the default branch takes the signed, unsigned and floating-point number
// types.
std::string type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      return "a value";
    default:
      return "number `" + value.dump() + "`";
  }
}

std::string invalid_type(const nlohmann::json& value, const char* expected, std::string_view at) {
  return "invalid type: " + type_name(value) + ", expected " + expected + " at `" +
         std::string(at) + "`";
}

// The search resumes behind the inserted text, so a value that contains the pattern is not
// expanded again and the loop ends. The pattern must not be empty, since an empty one matches at
// every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// An optional string member; null counts as absent.
shell::Result<std::optional<std::string>> optional_string(const nlohmann::json& object,
                                                          const char* name, std::string_view at) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return shell::fail(invalid_type(*it, "a string", at));
  return std::optional<std::string>(it->get<std::string>());
}

shell::Result<std::string> absolute_url(const std::string& text, std::string_view at) {
  auto url = web::Url::parse(text);
  if (!url)
    return shell::fail("invalid value for `" + std::string(at) + "`: " + url.error().message);
  // The parser's serialised form is kept, not the text as received.
  return url->href();
}

shell::Result<ReleasePackage> read_package(const nlohmann::json& entry, const std::string& key) {
  // The key becomes part of the path: for key "linux" a bad URL type is reported at
  // `platforms.linux.url`.
  std::string at = "platforms." + key;
  if (!entry.is_object()) return shell::fail(invalid_type(entry, "a platform entry object", at));
  auto url = entry.find("url");
  if (url == entry.end()) return shell::fail("missing field `url` at `" + at + "`");
  if (!url->is_string()) return shell::fail(invalid_type(*url, "a URL string", at + ".url"));
  auto signature = entry.find("signature");
  if (signature == entry.end()) return shell::fail("missing field `signature` at `" + at + "`");
  if (!signature->is_string()) {
    return shell::fail(invalid_type(*signature, "a string", at + ".signature"));
  }
  auto parsed = absolute_url(url->get<std::string>(), at + ".url");
  if (!parsed) return std::unexpected(parsed.error());
  return ReleasePackage{std::move(*parsed), signature->get<std::string>()};
}

}  // namespace

std::string encode_current_version(std::string_view version) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version) {
    // Without the cast, a signed char above 0x7F would be negative and give a wrong index into
    // HEX.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '+' || c > 0x7F) {
      out += '%';
      // The high four bits come first: "+" is 0x2B, so "1.2.0+5" becomes "1.2.0%2B5".
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string substitute_placeholders(std::string_view url, const PlaceholderValues& values) {
  std::string text(url);
  // "%7B" and "%7D" are the encoded braces, as a URL serialiser may write them. The match is
  // case-sensitive, so lower-case "%7b" stays as it is.
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", values.current_version);
  replace_all(text, "%7B%7Btarget%7D%7D", values.target);
  replace_all(text, "%7B%7Barch%7D%7D", values.arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
  replace_all(text, "{{current_version}}", values.current_version);
  replace_all(text, "{{target}}", values.target);
  replace_all(text, "{{arch}}", values.arch);
  replace_all(text, "{{bundle_type}}", values.bundle_type);
  return text;
}

shell::Result<ReleaseManifest> read_release_manifest(const nlohmann::json& json) {
  if (!json.is_object()) return shell::fail(invalid_type(json, "an update manifest object", "."));
  ReleaseManifest manifest;

  auto version = json.find("version");
  auto name = json.find("name");
  // "name" is accepted as another spelling of "version", so giving both counts as a duplicate even
  // when they agree.
  if (version != json.end() && name != json.end()) return shell::fail("duplicate field `version`");
  if (version == json.end()) version = name;
  if (version == json.end()) return shell::fail("missing field `version`");
  if (!version->is_string())
    return shell::fail(invalid_type(*version, "a version string", "version"));
  // A view into the string held by json, so nothing is copied. The loop drops every leading "v":
  // "v1.4.0" and "vv1.4.0" both leave "1.4.0".
  std::string_view text = version->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = parse_semver(text);
  if (!parsed) return shell::fail("invalid value for `version`: " + parsed.error().message);
  manifest.version = std::move(*parsed);

  // Two layers come back: the Result fails on a wrong type, while the optional inside it is empty
  // for an absent or null member.
  auto notes = optional_string(json, "notes", "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(json, "pub_date", "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The date is only checked here; the record keeps the text as it was sent.
  if (*pub_date) {
    if (auto ok = check_rfc3339(**pub_date); !ok) {
      return shell::fail("invalid value for `pub_date`: " + ok.error().message);
    }
  }
  manifest.pub_date = std::move(*pub_date);

  // A null map falls through to the top-level package. An empty object does not: it gives a record
  // with an empty map, and a top-level URL is then ignored.
  if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return shell::fail(invalid_type(*platforms, "a map of platform entries", "platforms"));
    }
    std::map<std::string, ReleasePackage> entries;
    // All entries are read, not just the one for this machine, so one malformed entry rejects the
    // whole manifest.
    for (const auto& [key, entry] : platforms->items()) {
      auto package = read_package(entry, key);
      if (!package) return std::unexpected(package.error());
      entries.emplace(key, std::move(*package));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  // Absent members are no error in this form. The record can come back without platforms, URL or
  // signature, so its user must test for them.
  auto url = optional_string(json, "url", "url");
  if (!url) return std::unexpected(url.error());
  if (*url) {
    auto parsed_url = absolute_url(**url, "url");
    if (!parsed_url) return std::unexpected(parsed_url.error());
    manifest.url = std::move(*parsed_url);
  }
  auto signature = optional_string(json, "signature", "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.signature = std::move(*signature);
  return manifest;
}

}  // namespace velto_desk
