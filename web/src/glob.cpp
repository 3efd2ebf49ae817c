/*
 * Turns a glob pattern into a flat list of elements, then tests whole texts against that list.
 * Pattern and text go through the same UTF-8 decoder, so both are compared by character rather
 * than by byte, and a malformed byte in a pattern matches the same byte in a text. Malformed sets
 * are rejected while parsing, which leaves matching with only a yes or no to give. Matching keeps
 * its positions in locals and leaves the element list unchanged.
 */
#include "web/glob.h"

#include <cstddef>

namespace web {
namespace {

// Bytes that are not valid UTF-8 map above the Unicode range, one value per
// byte, so that they still count as one character each and never equal a
// real code point.
constexpr char32_t INVALID_BYTE_BASE = 0x110000;

// Decodes one character at `pos` and advances `pos` past it.
char32_t next_character(std::string_view text, std::size_t& pos) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
  // the ASCII test below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  std::size_t length = 0;
  char32_t value = 0;
  // Smallest value that needs this length. It rejects overlong forms: C0 AF decodes to 0x2F, below
  // 0x80, so it counts as two invalid bytes.
  char32_t minimum = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  }
  // Length is still 0 for a stray continuation byte or a lead byte from 0xF8 up. The size test
  // must come before the loop reads ahead.
  bool valid = length > 0 && pos + length <= text.size();
  for (std::size_t i = 1; valid && i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      valid = false;
    } else {
      value = (value << 6) | (byte(pos + i) & 0x3F);
    }
  }
  if (valid && (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
    valid = false;
  }
  if (!valid) {
    // Skips just the lead byte, so E2 41 gives one invalid character and then "A".
    ++pos;
    return INVALID_BYTE_BASE + b0;
  }
  pos += length;
  return value;
}

std::vector<char32_t> characters_of(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_character(text, pos));
  return out;
}

bool element_matches_one(const Glob::Element& element, char32_t c) {
  switch (element.kind) {
    case Glob::Element::Kind::Literal:
      return element.literal == c;
    case Glob::Element::Kind::AnyCharacter:
      return true;
    case Glob::Element::Kind::Set: {
      bool in_set = false;
      for (const auto& range : element.ranges) {
        if (c >= range.first && c <= range.last) {
          in_set = true;
          break;
        }
      }
      // A negated set also accepts invalid bytes, unless a range covers them.
      return in_set != element.negated;
    }
    case Glob::Element::Kind::AnyRun:
      break;
  }
  return false;
}

Glob::Element element_of(Glob::Element::Kind kind, char32_t literal = 0) {
  Glob::Element element;
  element.kind = kind;
  element.literal = literal;
  return element;
}

}  // namespace

std::expected<Glob, GlobError> Glob::parse(std::string_view pattern) {
  Glob glob;
  glob.source_ = std::string(pattern);
  std::vector<char32_t> chars = characters_of(pattern);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == U'*') {
      // Consecutive stars mean the same as one.
      if (glob.elements_.empty() || glob.elements_.back().kind != Element::Kind::AnyRun) {
        glob.elements_.push_back(element_of(Element::Kind::AnyRun));
      }
      continue;
    }
    if (c == U'?') {
      glob.elements_.push_back(element_of(Element::Kind::AnyCharacter));
      continue;
    }
    if (c != U'[') {
      glob.elements_.push_back(element_of(Element::Kind::Literal, c));
      continue;
    }
    std::size_t open = i;
    Element set = element_of(Element::Kind::Set);
    std::size_t j = i + 1;
    if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
      set.negated = true;
      ++j;
    }
    // Taken after the negation mark, so "[!]]" is a complete set that excludes "]".
    std::size_t first_member = j;
    bool closed = false;
    while (j < chars.size()) {
      char32_t m = chars[j];
      // "]" closes the set unless it is its first member.
      if (m == U']' && j != first_member) {
        closed = true;
        break;
      }
      // In "[a-]" the "-" is followed by "]", so "a" and "-" become two single members.
      if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
        char32_t last = chars[j + 2];
        if (last < m) {
          return std::unexpected(GlobError{"invalid glob pattern \"" + glob.source_ +
                                           "\": range out of order in the set at character " +
                                           std::to_string(open + 1)});
        }
        set.ranges.push_back(Range{m, last});
        j += 3;
        continue;
      }
      set.ranges.push_back(Range{m, m});
      ++j;
    }
    if (!closed) {
      return std::unexpected(GlobError{"invalid glob pattern \"" + glob.source_ +
                                       "\": unterminated \"[\" at character " +
                                       std::to_string(open + 1)});
    }
    glob.elements_.push_back(std::move(set));
    // Leaves i on the closing "]"; the loop's own increment steps past it.
    i = j;
  }
  return glob;
}

bool Glob::matches(std::string_view text) const {
  std::vector<char32_t> chars = characters_of(text);
  // Greedy matching that returns to the last star on a mismatch: each star
  // only ever moves forward, so the work stays bounded by pattern x text.
  std::size_t p = 0;
  std::size_t t = 0;
  // The element count stands for "no star seen yet".
  std::size_t star = elements_.size();
  std::size_t star_text = 0;
  while (t < chars.size()) {
    if (p < elements_.size() && elements_[p].kind == Element::Kind::AnyRun) {
      star = p++;
      star_text = t;
      continue;
    }
    if (p < elements_.size() && element_matches_one(elements_[p], chars[t])) {
      ++p;
      ++t;
      continue;
    }
    if (star == elements_.size()) return false;
    // Lets the last star take one more character and retries what follows it. For "*ab" on "aab",
    // "b" fails at index 1, so the star takes the first "a" and "ab" matches from there. Text left
    // over after the last element also ends up here.
    p = star + 1;
    t = ++star_text;
  }
  while (p < elements_.size() && elements_[p].kind == Element::Kind::AnyRun) ++p;
  return p == elements_.size();
}

}  // namespace web
