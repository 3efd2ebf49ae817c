// Unicode Normalization Form C: canonical decomposition, canonical
// ordering, canonical composition.
#include <string>
#include <string_view>

#include "idna_internal.h"
#include "idna_tables.h"

namespace web::idna {

namespace {

// Hangul syllables are decomposed and composed by algorithm.
constexpr char32_t S_BASE = 0xAC00;
constexpr char32_t L_BASE = 0x1100;
constexpr char32_t V_BASE = 0x1161;
constexpr char32_t T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19;
constexpr char32_t V_COUNT = 21;
constexpr char32_t T_COUNT = 28;
constexpr char32_t N_COUNT = V_COUNT * T_COUNT;
constexpr char32_t S_COUNT = L_COUNT * N_COUNT;

void append_decomposed(std::u32string& out, char32_t cp) {
  if (cp >= S_BASE && cp < S_BASE + S_COUNT) {
    const char32_t s_index = cp - S_BASE;
    out.push_back(L_BASE + s_index / N_COUNT);
    out.push_back(V_BASE + (s_index % N_COUNT) / T_COUNT);
    if (s_index % T_COUNT != 0) out.push_back(T_BASE + s_index % T_COUNT);
    return;
  }
  const auto decomposition = canonical_decomposition(cp);
  if (decomposition.empty()) {
    out.push_back(cp);
  } else {
    out.append(decomposition.begin(), decomposition.end());
  }
}

std::optional<char32_t> compose(char32_t first, char32_t second) {
  // L + V gives an LV syllable; LV + T gives an LVT syllable.
  if (first >= L_BASE && first < L_BASE + L_COUNT && second >= V_BASE &&
      second < V_BASE + V_COUNT) {
    return S_BASE + ((first - L_BASE) * V_COUNT + (second - V_BASE)) * T_COUNT;
  }
  if (first >= S_BASE && first < S_BASE + S_COUNT && (first - S_BASE) % T_COUNT == 0 &&
      second > T_BASE && second < T_BASE + T_COUNT) {
    return first + (second - T_BASE);
  }
  return canonical_composition(first, second);
}

}  // namespace

std::u32string to_nfc(std::u32string_view input) {
  // Text below U+0300 is already in NFC.
  bool simple = true;
  for (const char32_t cp : input) simple = simple && cp < 0x300;
  if (simple) return std::u32string(input);

  // Canonical decomposition.
  std::u32string s;
  s.reserve(input.size() * 2);
  for (const char32_t cp : input) append_decomposed(s, cp);

  // Canonical ordering: each run of non-starters is sorted by combining
  // class, stably.
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char32_t cp = s[i];
    const std::uint8_t cc = combining_class(cp);
    if (cc == 0) continue;
    std::size_t j = i;
    while (j > 0) {
      const std::uint8_t previous = combining_class(s[j - 1]);
      if (previous == 0 || previous <= cc) break;
      s[j] = s[j - 1];
      --j;
    }
    s[j] = cp;
  }

  // Canonical composition: each character that is not blocked from the
  // last starter and forms a primary composite with it replaces it.
  if (s.empty()) return s;
  std::size_t starter_pos = 0;
  char32_t starter = s[0];
  int last_class = combining_class(starter) == 0 ? 0 : 256;
  std::size_t write = 1;
  for (std::size_t read = 1; read < s.size(); ++read) {
    const char32_t cp = s[read];
    const int cc = combining_class(cp);
    const auto composite = last_class != 256 ? compose(starter, cp) : std::nullopt;
    if (composite && (last_class < cc || last_class == 0)) {
      s[starter_pos] = *composite;
      starter = *composite;
      continue;
    }
    if (cc == 0) {
      starter_pos = write;
      starter = cp;
    }
    last_class = cc;
    s[write++] = cp;
  }
  s.resize(write);
  return s;
}

}  // namespace web::idna
