// Unicode data for domain to ASCII, generated into idna_tables.cpp by
// scripts/generate-idna-tables.py, and the look-ups over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace web::idna {

// Status values of the IDNA mapping table. The table no longer carries the
// STD3 statuses: UseSTD3ASCIIRules is applied as a validity criterion.
enum class Status : std::uint8_t { Valid, Deviation, Mapped, Ignored, Disallowed };

// Bidi_Class values that the Bidi rule tells apart; every other class is
// Other.
enum class BidiClass : std::uint8_t { Other, L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM };

// Joining_Type values; absent means U (non-joining).
enum class JoiningType : std::uint8_t { NonJoining, Dual, Left, Right, Transparent, JoinCausing };

struct MappingEntry {
  char32_t first;        // the entry holds up to the next entry's first code point
  std::uint16_t offset;  // into MAPPING_POOL
  std::uint8_t length;
  Status status;
};

struct ValueRange {
  char32_t first;
  char32_t last;
  std::uint8_t value;
};

struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;  // into DECOMPOSITION_POOL
  std::uint8_t length;
};

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

extern const char* const UNICODE_VERSION;
extern const char32_t MAPPING_POOL[];
extern const MappingEntry MAPPING_TABLE[];
extern const std::size_t MAPPING_TABLE_SIZE;
extern const ValueRange COMBINING_CLASSES[];
extern const std::size_t COMBINING_CLASSES_SIZE;
extern const char32_t DECOMPOSITION_POOL[];
extern const Decomposition DECOMPOSITIONS[];
extern const std::size_t DECOMPOSITIONS_SIZE;
extern const Composition COMPOSITIONS[];
extern const std::size_t COMPOSITIONS_SIZE;
extern const ValueRange BIDI_CLASSES[];
extern const std::size_t BIDI_CLASSES_SIZE;
extern const ValueRange JOINING_TYPES[];
extern const std::size_t JOINING_TYPES_SIZE;
extern const ValueRange MARKS[];
extern const std::size_t MARKS_SIZE;

struct Mapping {
  Status status;
  std::span<const char32_t> mapping;  // for Mapped
};

Mapping mapping_of(char32_t code_point);
std::uint8_t combining_class(char32_t code_point);
// The full canonical decomposition; empty when the code point has none
// (Hangul syllables are decomposed by algorithm elsewhere).
std::span<const char32_t> canonical_decomposition(char32_t code_point);
// The primary composite of a pair, when there is one (Hangul excluded).
std::optional<char32_t> canonical_composition(char32_t first, char32_t second);
BidiClass bidi_class(char32_t code_point);
JoiningType joining_type(char32_t code_point);
bool is_mark(char32_t code_point);

}  // namespace web::idna
