// Look-ups over the generated Unicode tables.
#include <algorithm>
#include <span>

#include "idna_tables.h"

namespace web::idna {

namespace {

// The value of the range that holds code_point, or fallback.
std::uint8_t range_value(const ValueRange* ranges, std::size_t size, char32_t code_point,
                         std::uint8_t fallback) {
  const auto* end = ranges + size;
  // Finds the first range starting after code_point, so the one before it is the sole candidate.
  // This needs ranges sorted by first and not overlapping.
  const auto* it = std::upper_bound(ranges, end, code_point,
                                    [](char32_t cp, const ValueRange& r) { return cp < r.first; });
  if (it == ranges) return fallback;
  --it;
  // Ranges may leave gaps: with 10-19 and 30-39, 25 lands on the first range, lies past its last,
  // and gets the fallback.
  return code_point <= it->last ? it->value : fallback;
}

}  // namespace

Mapping mapping_of(char32_t code_point) {
  const auto* end = MAPPING_TABLE + MAPPING_TABLE_SIZE;
  const auto* it =
      std::upper_bound(MAPPING_TABLE, end, code_point,
                       [](char32_t cp, const MappingEntry& e) { return cp < e.first; });
  // A code point before the first entry counts as disallowed. Past that there are no gaps to test
  // for, since an entry runs until the next one starts.
  if (it == MAPPING_TABLE) return {Status::Disallowed, {}};
  --it;
  // The span is a view into MAPPING_POOL, not a copy. It is filled in whatever the status, so
  // callers check for Mapped before using it.
  return {it->status, std::span<const char32_t>(MAPPING_POOL + it->offset, it->length)};
}

std::uint8_t combining_class(char32_t code_point) {
  // Nothing below U+0300 has a non-zero combining class.
  if (code_point < 0x300) return 0;
  return range_value(COMBINING_CLASSES, COMBINING_CLASSES_SIZE, code_point, 0);
}

std::span<const char32_t> canonical_decomposition(char32_t code_point) {
  const auto* end = DECOMPOSITIONS + DECOMPOSITIONS_SIZE;
  // The binary search relies on DECOMPOSITIONS being sorted by code_point; an absent one stops at
  // a neighbour or the end, hence the test below.
  const auto* it =
      std::lower_bound(DECOMPOSITIONS, end, code_point,
                       [](const Decomposition& d, char32_t cp) { return d.code_point < cp; });
  if (it == end || it->code_point != code_point) return {};
  return {DECOMPOSITION_POOL + it->offset, it->length};
}

std::optional<char32_t> canonical_composition(char32_t first, char32_t second) {
  const auto* end = COMPOSITIONS + COMPOSITIONS_SIZE;
  // COMPOSITIONS must be sorted by first, then second. The 0 only completes the search key, as the
  // comparison ignores composite.
  const auto* it =
      std::lower_bound(COMPOSITIONS, end, Composition{first, second, 0},
                       [](const Composition& a, const Composition& b) {
                         return a.first != b.first ? a.first < b.first : a.second < b.second;
                       });
  if (it == end || it->first != first || it->second != second) return std::nullopt;
  return it->composite;
}

BidiClass bidi_class(char32_t code_point) {
  // The stored bytes are cast straight to the enum, so reordering BidiClass without regenerating
  // the table would change their meaning. JoiningType below depends on its order in the same way.
  return static_cast<BidiClass>(range_value(BIDI_CLASSES, BIDI_CLASSES_SIZE, code_point,
                                            static_cast<std::uint8_t>(BidiClass::Other)));
}

JoiningType joining_type(char32_t code_point) {
  return static_cast<JoiningType>(range_value(JOINING_TYPES, JOINING_TYPES_SIZE, code_point,
                                              static_cast<std::uint8_t>(JoiningType::NonJoining)));
}

// Only a non-zero value counts as a mark, because 0 is also the fallback for code points outside
// the ranges.
bool is_mark(char32_t code_point) { return range_value(MARKS, MARKS_SIZE, code_point, 0) != 0; }

}  // namespace web::idna
