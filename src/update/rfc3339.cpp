/*
 * Checks a date-time from left to right without converting it. A small cursor class takes
 * fixed-width numbers and single characters, and the first part that does not fit ends the check
 * with its reason. Year, month and day are kept only to test the day against the month's length.
 */
#include "rfc3339.h"

#include <string>

namespace velto_desk {

namespace {

// Cursor over the text, which it does not copy. number() and literal() move on only when they
// succeed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `width` digits in [low, high].
  shell::Status number(std::size_t width, int low, int high, const char* what, int& out) {
    // The length is tested first, so the digit loop cannot read past the end.
    if (pos_ + width > text_.size())
      return shell::fail(std::string("premature end of input in ") + what);
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return shell::fail(std::string("invalid ") + what);
      value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return shell::fail(std::string(what) + " out of range");
    pos_ += width;
    out = value;
    return {};
  }

  shell::Status literal(char expected, const char* what) {
    if (pos_ >= text_.size())
      return shell::fail(std::string("premature end of input, expected ") + what);
    if (text_[pos_] != expected) return shell::fail(std::string("expected ") + what);
    ++pos_;
    return {};
  }

  bool at_end() const { return pos_ == text_.size(); }
  // The end reads as a NUL character, which matches none of the expected ones. at_end() tells the
  // real end from a NUL in the text.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, which the caller has checked by then.
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

}  // namespace

shell::Status check_rfc3339(std::string_view text) {
  Reader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ignored = 0;
  shell::Status ok;
  if (!(ok = r.number(4, 0, 9999, "year", year))) return ok;
  if (!(ok = r.literal('-', "a '-' after the year"))) return ok;
  if (!(ok = r.number(2, 1, 12, "month", month))) return ok;
  if (!(ok = r.literal('-', "a '-' after the month"))) return ok;
  if (!(ok = r.number(2, 1, 31, "day", day))) return ok;
  // 2026-02-29 passes the 1 to 31 test but fails here, as 2026 is no leap year; 2024-02-29 passes.
  if (day > days_in_month(year, month)) return shell::fail("day out of range for the month");
  if (r.peek() != 'T' && r.peek() != 't') {
    return shell::fail(r.at_end() ? "premature end of input, expected a time"
                                  : "expected 'T' between date and time");
  }
  r.skip();
  if (!(ok = r.number(2, 0, 23, "hour", hour))) return ok;
  if (!(ok = r.literal(':', "a ':' after the hour"))) return ok;
  if (!(ok = r.number(2, 0, 59, "minute", minute))) return ok;
  if (!(ok = r.literal(':', "a ':' after the minute"))) return ok;
  // 60 is a leap second.
  if (!(ok = r.number(2, 0, 60, "second", second))) return ok;
  if (r.peek() == '.') {
    r.skip();
    // A point needs at least one digit after it; the number of digits has no limit.
    if (r.peek() < '0' || r.peek() > '9')
      return shell::fail("expected digits after the decimal point");
    while (r.peek() >= '0' && r.peek() <= '9') r.skip();
  }
  // The offset is required, so a local time such as "2026-01-31T12:00:00" fails.
  char zone = r.peek();
  if (zone == 'Z' || zone == 'z') {
    r.skip();
  } else if (zone == '+' || zone == '-') {
    r.skip();
    if (!(ok = r.number(2, 0, 23, "offset hour", ignored))) return ok;
    if (!(ok = r.literal(':', "a ':' in the offset"))) return ok;
    if (!(ok = r.number(2, 0, 59, "offset minute", ignored))) return ok;
  } else {
    return shell::fail(r.at_end() ? "premature end of input, expected a UTC offset"
                                  : "expected a UTC offset ('Z', '+hh:mm' or '-hh:mm')");
  }
  if (!r.at_end()) return shell::fail("unexpected trailing characters");
  return {};
}

}  // namespace velto_desk
