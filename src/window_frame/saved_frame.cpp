#include "saved_frame.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "shell/platform.h"

namespace velto_desk {

namespace {

// A JSON integer in the signed 64-bit range. Numbers written with a
// fraction or an exponent (1200.0, 12e2) are floats to the parser and are
// refused, as are integers beyond the range.
std::optional<std::int64_t> integer_member(const nlohmann::json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<SavedFrame> parse_saved_frame(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto found = document.find(MAIN_WINDOW_LABEL);
  if (found == document.end() || !found->is_object()) return std::nullopt;
  const auto& entry = *found;

  const auto maximized_member = entry.find("maximized");
  const bool maximized = maximized_member != entry.end() && maximized_member->is_boolean() &&
                         maximized_member->get<bool>();

  const auto x = integer_member(entry, maximized ? "prev_x" : "x");
  const auto y = integer_member(entry, maximized ? "prev_y" : "y");
  const auto width = integer_member(entry, "width");
  const auto height = integer_member(entry, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  if (*width < 1 || *height < 1) return std::nullopt;

  // The plugin writes 32-bit values; anything wider keeps its low 32 bits.
  return SavedFrame{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y),
                    static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                    maximized};
}

std::optional<SavedFrame> read_saved_frame(const shell::AppHandle& app) {
  const auto folder = app.application_config_dir();
  if (!folder) return std::nullopt;
  const auto text = shell::read_text_file(*folder / WINDOW_STATE_FILE_NAME);
  if (!text) return std::nullopt;
  return parse_saved_frame(*text);
}

}  // namespace velto_desk
