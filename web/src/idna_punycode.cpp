// Punycode (RFC 3492) with the parameters IDNA uses.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "idna_internal.h"

namespace web::idna {

namespace {

constexpr std::uint32_t BASE = 36;
constexpr std::uint32_t T_MIN = 1;
constexpr std::uint32_t T_MAX = 26;
constexpr std::uint32_t SKEW = 38;
constexpr std::uint32_t DAMP = 700;
constexpr std::uint32_t INITIAL_BIAS = 72;
constexpr std::uint32_t INITIAL_N = 0x80;
constexpr std::uint32_t MAX_INT = std::numeric_limits<std::uint32_t>::max();

// Bias adaptation function.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / DAMP : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  // Each division by 35 adds one BASE step to k, until delta is at most 455.
  while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
    delta /= BASE - T_MIN;
    k += BASE;
  }
  return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
}

// Clamps k - bias to T_MIN..T_MAX, comparing first so the unsigned subtraction cannot wrap. With
// bias 72, k = 36 and k = 72 give 1, and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return T_MIN;
  if (k >= bias + T_MAX) return T_MAX;
  return k - bias;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

std::uint32_t decode_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  // BASE is one above the largest digit, 35, so it marks a character the decoder must reject.
  return BASE;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  // Copy the basic code points, then the delimiter when there were any.
  for (const char32_t c : input) {
    if (c < 0x80) output.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(output.size());
  std::uint32_t handled = basic;
  // Input without basic code points gets no delimiter, and input made of them alone ends in "-".
  if (basic > 0) output.push_back('-');

  std::uint32_t n = INITIAL_N;
  std::uint32_t delta = 0;
  std::uint32_t bias = INITIAL_BIAS;
  while (handled < input.size()) {
    // The smallest code point not yet handled.
    std::uint32_t m = MAX_INT;
    for (const char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Dividing keeps the check itself from overflowing. The step below skips every insertion
    // position for each code point value passed over: for "bücher", (0xFC - 0x80) * 6 = 744.
    if (m - n > (MAX_INT - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (const char32_t c : input) {
      // A smaller code point is already placed, so it is one more position to step over: the "b"
      // of "bücher" takes delta from 744 to 745. A wrap to 0 is a failure.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      // Encode delta as a variable-length integer.
      std::uint32_t q = delta;
      for (std::uint32_t k = BASE;; k += BASE) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        // A digit of at least t tells the decoder that more follow; the last one is below t. With
        // bias 72, 745 becomes 10, 21, 0, written "kva".
        output.push_back(encode_digit(t + (q - t) % (BASE - t)));
        q = (q - t) / (BASE - t);
      }
      output.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  // The basic code points are those before the last delimiter.
  const std::size_t delimiter = input.rfind('-');
  std::size_t in = 0;
  // When the last "-" is at index 0 it stays among the digits, where decode_digit makes decoding
  // fail.
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
      output.push_back(static_cast<unsigned char>(input[j]));
    }
    in = delimiter + 1;
  }

  std::uint32_t n = INITIAL_N;
  std::uint32_t i = 0;
  std::uint32_t bias = INITIAL_BIAS;
  while (in < input.size()) {
    // Decode a variable-length integer into delta, added to i.
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = BASE;; k += BASE) {
      if (in >= input.size()) return std::nullopt;
      const std::uint32_t digit = decode_digit(input[in++]);
      if (digit >= BASE) return std::nullopt;
      if (digit > (MAX_INT - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > MAX_INT / (BASE - t)) return std::nullopt;
      w *= BASE - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size()) + 1;
    // The ++i after each insertion leaves i above 0, so old_i == 0 holds on the first pass alone,
    // matching handled == basic in the encoder. Both sides must adapt alike or their thresholds
    // diverge.
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > MAX_INT - n) return std::nullopt;
    // The quotient advances the code point and the remainder is the position. For "bcher-kva", i =
    // 745 and length = 6: n rises by 124 to 0xFC, inserted at index 1.
    n += i / length;
    i %= length;
    if (n > 0x10FFFF) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

}  // namespace web::idna
