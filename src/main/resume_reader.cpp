#include "resume_reader.h"

#include <nlohmann/json.hpp>

#include "shell/platform.h"

namespace velto_desk {

std::optional<std::string> take_resume_path(const std::filesystem::path& file, std::uint64_t now) {
  auto text = shell::read_text_file(file);
  if (!text) return std::nullopt;
  // Used up from here on, whatever it holds.
  (void)shell::delete_file(file);

  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto at = value.find("at");
  auto path = value.find("path");
  // Only a non-negative integer counts: negative numbers, fractions,
  // exponents and values past 64 bits parse as other number kinds.
  if (at == value.end() || !at->is_number_unsigned()) return std::nullopt;
  if (path == value.end() || !path->is_string()) return std::nullopt;

  auto written = at->get<std::uint64_t>();
  std::uint64_t age = now > written ? now - written : 0;
  const auto& page = path->get_ref<const std::string&>();
  if (page.empty()) return std::nullopt;
  if (age > RESUME_MAX_AGE) return std::nullopt;
  if (page.front() != '/') return std::nullopt;
  if (page != "/" && page.starts_with("//")) return std::nullopt;
  return page;
}

}  // namespace velto_desk
