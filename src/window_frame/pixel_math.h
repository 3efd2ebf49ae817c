// Conversions from floating-point pixel values to the 32-bit pixel types of
// window commands. Out-of-range values saturate instead of wrapping, so a
// monitor reporting nonsense gives an odd frame, never undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace velto_desk {

// Nearest integer, halves away from zero (67.5 -> 68, -67.5 -> -68).
inline double round_half_away(double value) { return std::round(value); }

inline std::uint32_t saturate_u32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

inline std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

inline std::int32_t saturate_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace velto_desk
