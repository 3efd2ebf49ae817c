/*
 * Converts the table of window entries to and from JSON text. Reading goes over the text twice: a
 * DOM parse builds the values, then an event pass looks for repeated members, which the DOM no
 * longer shows. Each entry must then read completely, and a single bad one rejects the whole
 * table. Writing goes through an ordered JSON type so that the layout stays fixed.
 */
#include "window_state_file.h"

#include <array>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::window_state {

namespace {

// Repeats are looked for under these names only. The list has to match the names in read_entry, or
// a repeat of a member missing here would go unnoticed.
constexpr std::array<std::string_view, 10> MEMBERS = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

bool is_entry_member(std::string_view name) {
  for (auto member : MEMBERS) {
    if (member == name) return true;
  }
  return false;
}

// The DOM parser keeps the last of repeated names silently, so repeats in
// an entry are found in a separate event pass over the text.
class RepeatFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool repeated() const { return repeated_; }

  // Returning true tells the parser to carry on. Scalars neither open a container nor carry a
  // name, so they need no bookkeeping.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open_.push_back(Container{true, {}});
    return true;
  }
  // In {"main": {"x": 1, "x": 2}} the key main arrives at depth 1 and is passed over, the first x
  // is stored at depth 2, and the second x fails to insert and sets the flag.
  bool key(string_t& name) override {
    // Depth 2: a member of an entry, which is a member of the top object.
    if (open_.size() == 2 && open_.back().object && is_entry_member(name) &&
        !open_.back().names.insert(name).second) {
      repeated_ = true;
    }
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    // Arrays are pushed too, so that the size of open_ is the true nesting depth and end_array has
    // something to pop.
    open_.push_back(Container{false, {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Each open container has its own name set, so the same member in two different entries is not a
  // repeat.
  struct Container {
    bool object = false;
    std::set<std::string> names;
  };
  std::vector<Container> open_;
  bool repeated_ = false;
};

bool has_repeated_member(std::string_view text) {
  RepeatFinder finder;
  // Malformed text is refused by the DOM parse that follows.
  (void)nlohmann::json::sax_parse(text, &finder);
  return finder.repeated();
}

// Checks the range before narrowing, in whichever signedness the parser stored. For a uint32_t
// width, 4294967295 fits and 4294967296 is refused, while -1 takes the signed branch and fails
// against the minimum of 0. A value written as 1.0 is a float and is refused as well.
template <class T>
bool read_integer(const nlohmann::json& entry, const char* name, T& out) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
  }
  const auto value = it->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

bool read_boolean(const nlohmann::json& entry, const char* name, bool& out) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<Entry> read_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Entry entry;
  // The chain stops at the first member that fails, and the partly filled entry is then dropped in
  // favour of nullopt.
  if (read_integer(value, "width", entry.width) && read_integer(value, "height", entry.height) &&
      read_integer(value, "x", entry.x) && read_integer(value, "y", entry.y) &&
      read_integer(value, "prev_x", entry.prev_x) && read_integer(value, "prev_y", entry.prev_y) &&
      read_boolean(value, "maximized", entry.maximized) &&
      read_boolean(value, "visible", entry.visible) &&
      read_boolean(value, "decorated", entry.decorated) &&
      read_boolean(value, "fullscreen", entry.fullscreen)) {
    return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Table> parse_table(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value instead of a throw, so that state
  // is tested before the document is used.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  if (has_repeated_member(text)) return std::nullopt;
  Table table;
  for (const auto& [label, value] : document.items()) {
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    table[label] = *entry;
  }
  // The text "{}" arrives here with an empty table, which is distinct from the nullopt given for
  // unusable text.
  return table;
}

std::string format_table(const Table& table) {
  // The ordered type keeps insertion order where plain nlohmann::json sorts keys, so the order of
  // the assignments below is the order in the file.
  auto document = nlohmann::ordered_json::object();
  for (const auto& [label, entry] : table) {
    auto value = nlohmann::ordered_json::object();
    value["width"] = entry.width;
    value["height"] = entry.height;
    value["x"] = entry.x;
    value["y"] = entry.y;
    value["prev_x"] = entry.prev_x;
    value["prev_y"] = entry.prev_y;
    value["maximized"] = entry.maximized;
    value["visible"] = entry.visible;
    value["decorated"] = entry.decorated;
    value["fullscreen"] = entry.fullscreen;
    document[label] = std::move(value);
  }
  // The replace handler keeps dump from throwing on a label with invalid UTF-8; the bad bytes
  // become replacement characters, and valid non-ASCII text is written unescaped.
  return document.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace shell::window_state
