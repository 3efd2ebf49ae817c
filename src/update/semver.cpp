/*
 * Parses, prints and orders semantic versions. The parser moves one position through the text:
 * three numbers, then the optional pre-release and build parts, whose identifiers are checked but
 * stored as text. Comparison splits those texts again at the dots and stops at the first
 * difference. It relies on the parser having refused empty identifiers.
 */
#include "semver.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velto_desk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string is not a number.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Reads one version number at text[pos...]; leaves pos after it.
shell::Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos,
                                         const char* what) {
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) {
    if (start == text.size()) {
      return shell::fail(std::string("unexpected end of input while parsing ") + what);
    }
    return shell::fail(std::string("unexpected character '") + text[start] + "' while parsing " +
                       what);
  }
  std::string_view digits = text.substr(start, pos - start);
  // "0" is accepted, "01" is not.
  if (digits.size() > 1 && digits[0] == '0') {
    return shell::fail(std::string("invalid leading zero in ") + what);
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a next
    // digit of 5 gives exactly the maximum and passes, while 6 is refused.
    if (value > (UINT64_MAX - d) / 10) {
      return shell::fail(std::string("value of ") + what + " exceeds the 64-bit maximum");
    }
    value = value * 10 + d;
  }
  return value;
}

// Dot-separated identifiers of a pre-release or build part.
shell::Status check_identifiers(std::string_view part, bool pre_release) {
  const char* what = pre_release ? "pre-release identifier" : "build metadata";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = part.find('.', start);
    std::string_view id = part.substr(start, end == std::string_view::npos ? end : end - start);
    // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot alike.
    if (id.empty()) return shell::fail(std::string("empty identifier segment in ") + what);
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return shell::fail(std::string("unexpected character '") + c + "' in " + what);
      }
    }
    // "01" is refused in a pre-release, while "0" and "01a" pass. Build metadata may hold "001".
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return shell::fail("invalid leading zero in pre-release identifier");
    }
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

// The views point into s, which must outlive them. An empty string gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find('.', start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// Numeric identifiers by value (without allocating: longer digit strings
// without leading zeros are larger).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // The last digit stays, so "000" becomes "0" and not an empty string.
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  std::string_view sa = strip(a);
  std::string_view sb = strip(b);
  // "10" is above "9" because it is longer. At equal length, text order and numeric order agree.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (auto c = sa.compare(sb); c != 0) return c <=> 0;
  // Equal values: only build metadata can get here with leading zeros;
  // keep the order total by comparing the texts.
  return a.compare(b) <=> 0;
}

// Identifier lists: numeric below alphanumeric, numeric by value,
// alphanumeric in ASCII order, a shorter list below a longer one that it
// begins.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  auto pa = split_dots(a);
  auto pb = split_dots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    bool na = all_digits(pa[i]);
    bool nb = all_digits(pb[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) {
      c = compare_numeric(pa[i], pb[i]);
    } else if (na != nb) {
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = pa[i].compare(pb[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  // All shared identifiers are equal here, so "alpha" ranks below "alpha.1".
  return pa.size() <=> pb.size();
}

}  // namespace

shell::Result<shell::SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return shell::fail("empty string, expected a semver version");
  shell::SemVer version;
  std::size_t pos = 0;
  const char* names[] = {"major version number", "minor version number", "patch version number"};
  // Same order as names, so one index picks both the field and its name for the messages.
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto number = read_number(text, pos, names[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    if (i < 2) {
      if (pos == text.size()) {
        return shell::fail(std::string("unexpected end of input while parsing ") + names[i + 1]);
      }
      if (text[pos] != '.') {
        return shell::fail(std::string("unexpected character '") + text[pos] + "' after " +
                           names[i]);
      }
      ++pos;
    }
  }
  if (pos < text.size() && text[pos] == '-') {
    // In "1.2.3-rc.1+build.7" pos is 5 and the plus sign is at 10, so the part is the 4 characters
    // "rc.1" and pos moves to 10. A hyphen after the plus sign belongs to the build part, as
    // "1.0.0+a-b" never enters this branch.
    std::size_t end = text.find('+', pos + 1);
    std::string_view part =
        text.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
    if (auto ok = check_identifiers(part, true); !ok) return std::unexpected(ok.error());
    version.pre_release = std::string(part);
    pos += 1 + part.size();
  }
  if (pos < text.size() && text[pos] == '+') {
    std::string_view part = text.substr(pos + 1);
    if (auto ok = check_identifiers(part, false); !ok) return std::unexpected(ok.error());
    version.build = std::string(part);
    pos = text.size();
  }
  if (pos != text.size()) {
    return shell::fail(std::string("unexpected character '") + text[pos] +
                       "' after patch version number");
  }
  return version;
}

// For a version from parse_semver this gives back the parsed text, since the numbers had no
// leading zeros and both parts are stored unchanged.
std::string format_semver(const shell::SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

std::strong_ordering compare_semver(const shell::SemVer& a, const shell::SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // 1.0.0-rc.1 ranks below 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre_release.empty()) {
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  }
  // The opposite of the pre-release rule: 1.0.0 ranks below 1.0.0+1.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build);
}

}  // namespace velto_desk
