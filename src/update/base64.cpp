/*
 * Converts between bytes and base64 text. Decoding first checks the symbols and the length, then
 * collects six bits per symbol and emits a byte whenever eight are ready; encoding packs three
 * bytes into four symbols.
 */
#include "base64.h"

#include <array>

namespace velto_desk {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its six-bit number, or to -1 when it is not in the alphabet.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto TABLE = make_table();

std::string symbol_error(char c, std::size_t offset) {
  return "Invalid base64 symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
         std::to_string(offset) + ".";
}

}  // namespace

shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // At most two "=" are taken as padding; a third stays in the body and is refused as a symbol, so
  // "A===" reports symbol 61 at offset 1.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view body = text.substr(0, text.size() - padding);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (TABLE[static_cast<unsigned char>(body[i])] < 0)
      return shell::fail(symbol_error(body[i], i));
  }
  if (text.size() % 4 != 0) {
    return shell::fail("Invalid base64 length: " + std::to_string(text.size()) +
                       " symbols is not a multiple of 4.");
  }
  std::vector<std::uint8_t> out;
  out.reserve(body.size() / 4 * 3 + 2);
  // acc holds only the bits not yet emitted. For "TWE=", 19 and 22 give 1238, which emits 77 and
  // leaves 6; adding 4 gives 388, which emits 97 and leaves 0, so the result is "Ma".
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : body) {
    acc = (acc << 6) | static_cast<std::uint32_t>(TABLE[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // With canonical padding the leftover bits are zero.
  if (acc != 0) {
    // "TWF=" ends here: it yields the same two bytes as "TWE=" but leaves a 1 over, and one byte
    // sequence must have one spelling.
    return shell::fail("Invalid base64 last symbol " +
                       std::to_string(static_cast<unsigned char>(body.back())) + ", offset " +
                       std::to_string(body.size() - 1) + ".");
  }
  return out;
}

std::string encode_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v =
        (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  // One or two bytes remain. The missing low bits count as zero: the single byte 77 gives 19 and
  // 16, hence "TQ==".
  if (size - i == 1) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace velto_desk
