/*
 * Converts between RFC 3339 text and DateTime, and turns a DateTime into Unix seconds.
 * parseRfc3339 walks the text once, left to right, through a Reader that holds the position; a
 * step either consumes its characters or ends the parse with an error text. Calendar and clock
 * components are range-checked as soon as they are read. formatRfc3339 checks the ranges again,
 * because a DateTime can also be filled in without the parser.
 */
#include "update/rfc3339.hpp"

#include <cstdio>

#include "core/try.hpp"

namespace plyx::update {
namespace {

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table as m - 1. Both callers test the month
// first; formatRfc3339 relies on the short-circuit of || for that.
int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Cursor over a text it views without copying, so the text must outlive it. The position stays
// within the text, which keeps the subtraction in digits from wrapping; skip makes no check itself
// and must follow a successful peek.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly `width` digits as the component `name`.
  std::expected<int, std::string> digits(int width, std::string_view name) {
    if (text_.size() - pos_ < static_cast<std::size_t>(width))
      return std::unexpected("the '" + std::string(name) + "' component could not be parsed");
    int value = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::unexpected("the '" + std::string(name) + "' component could not be parsed");
      value = value * 10 + (c - '0');
    }
    pos_ += width;
    return value;
  }

  // Consumes one of `accepted`; the error names the component that follows.
  std::expected<char, std::string> literal(std::string_view accepted, std::string_view what) {
    if (pos_ >= text_.size() || accepted.find(text_[pos_]) == std::string_view::npos)
      return std::unexpected("a character literal was not valid (expected " + std::string(what) + ")");
    return text_[pos_++];
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool peekDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  void skip() { ++pos_; }
  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string outOfRange(std::string_view name) {
  return "the '" + std::string(name) + "' component is out of range";
}

}  // namespace

// Years are counted from March, so the leap day ends a year and needs no case of its own.
// 1970-01-01 becomes year 1969 with month index 10: era 4, yoe 369, doy 306, doe 135080, and 4 *
// 146097 + 135080 - 719468 = 0 days.
std::int64_t DateTime::unixSeconds() const {
  // Days from civil (proleptic Gregorian), after H. Hinnant.
  const int y = year - (month <= 2 ? 1 : 0);
  // Integer division truncates toward zero, so a negative year is shifted first: January of year 0
  // gives y = -1, hence era -1 and yoe 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  // The offset is east positive and therefore subtracted: 12:00 at +02:00 is the same instant as
  // 10:00Z. Nanoseconds are left out.
  return days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
}

std::expected<DateTime, std::string> parseRfc3339(std::string_view text) {
  Reader in(text);
  DateTime v;
  v.year = PLYX_TRY(in.digits(4, "year"));
  PLYX_TRY(in.literal("-", "'-' before the month"));
  v.month = PLYX_TRY(in.digits(2, "month"));
  if (v.month < 1 || v.month > 12) return std::unexpected(outOfRange("month"));
  PLYX_TRY(in.literal("-", "'-' before the day"));
  v.day = PLYX_TRY(in.digits(2, "day"));
  if (v.day < 1 || v.day > daysInMonth(v.year, v.month)) return std::unexpected(outOfRange("day"));
  PLYX_TRY(in.literal("Tt", "'T' between date and time"));
  v.hour = PLYX_TRY(in.digits(2, "hour"));
  if (v.hour > 23) return std::unexpected(outOfRange("hour"));
  PLYX_TRY(in.literal(":", "':' before the minute"));
  v.minute = PLYX_TRY(in.digits(2, "minute"));
  if (v.minute > 59) return std::unexpected(outOfRange("minute"));
  PLYX_TRY(in.literal(":", "':' before the second"));
  v.second = PLYX_TRY(in.digits(2, "second"));
  if (v.second > 60) return std::unexpected(outOfRange("second"));

  if (in.peek('.')) {
    in.skip();
    if (!in.peekDigit()) return std::unexpected(std::string("the 'subsecond' component could not be parsed"));
    int count = 0;
    while (in.peekDigit()) {
      // This read cannot fail, since peekDigit has just seen the digit.
      const int d = *in.digits(1, "subsecond");
      if (count < 9) v.nanosecond = v.nanosecond * 10 + d;  // finer digits are dropped
      ++count;
    }
    // Scales a short fraction up to nanoseconds: .5 leaves count at 1 and is multiplied by ten
    // eight times, giving 500000000. With nine or more digits nothing is left to scale.
    for (; count < 9; ++count) v.nanosecond *= 10;
  }

  const char designator = PLYX_TRY(in.literal("Zz+-", "a UTC offset"));
  if (designator == '+' || designator == '-') {
    const int oh = PLYX_TRY(in.digits(2, "offset hour"));
    if (oh > 23) return std::unexpected(outOfRange("offset hour"));
    PLYX_TRY(in.literal(":", "':' in the UTC offset"));
    const int om = PLYX_TRY(in.digits(2, "offset minute"));
    if (om > 59) return std::unexpected(outOfRange("offset minute"));
    v.offsetMinutes = (designator == '-' ? -1 : 1) * (oh * 60 + om);
  }
  if (!in.atEnd()) return std::unexpected(std::string("unexpected trailing characters"));

  // Runs after the fraction is parsed because it overwrites it. Folding :60 into the last
  // nanosecond of :59 keeps the result within what formatRfc3339 accepts.
  if (v.second == 60) {
    // A leap second is only ever the last second of a minute.
    if (v.minute != 59) return std::unexpected(outOfRange("second"));
    v.second = 59;
    v.nanosecond = 999'999'999;
  }
  return v;
}

std::expected<std::string, std::string> formatRfc3339(const DateTime& v) {
  if (v.year < 0 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1 ||
      v.day > daysInMonth(v.year, v.month) || v.hour < 0 || v.hour > 23 || v.minute < 0 || v.minute > 59 ||
      v.second < 0 || v.second > 59 || v.nanosecond > 999'999'999 || v.offsetMinutes <= -24 * 60 ||
      v.offsetMinutes >= 24 * 60)
    return std::unexpected(std::string("the date-time cannot be written as RFC 3339"));
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                        v.second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (v.nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", v.nanosecond);
    // The value is not zero here, so trimming stops at a digit before it reaches the dot:
    // 500000000 gives .5.
    std::string fraction(buf);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (v.offsetMinutes == 0) {
    out += 'Z';
  } else {
    // The sign is written apart from the magnitude, because -30 / 60 is 0 and would lose it; -90
    // gives -01:30.
    const int abs = v.offsetMinutes < 0 ? -v.offsetMinutes : v.offsetMinutes;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", v.offsetMinutes < 0 ? '-' : '+', abs / 60, abs % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace plyx::update
