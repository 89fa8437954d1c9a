/*
 * Checks that RFC 3339 text is read into a date and time, that malformed text is refused with a
 * message, and that formatting gives back a normal form. Each test runs down a table. The first
 * compares the instant, the fraction and the offset separately, and the last sends the parsed
 * value straight into the formatter.
 */
#include "update/rfc3339.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

TEST(Rfc3339, ParsesInstantsAndOffsets) {
  struct Row {
    std::string_view text;
    std::int64_t unixSeconds;
    std::uint32_t nanosecond;
    int offsetMinutes;
  };
  // The offset is subtracted to get the instant: 12:00 at +02:00 and 05:30 at -04:30 are both
  // 10:00 UTC, hence the same 1714557600. The leap second 23:59:60 becomes the last nanosecond of
  // 23:59:59, so it does not spill into 1483228800, the next day.
  const Row rows[] = {
      {"2024-05-01T10:00:00Z", 1714557600, 0, 0},
      {"2024-05-01t10:00:00z", 1714557600, 0, 0},
      {"2024-05-01T12:00:00+02:00", 1714557600, 0, 120},
      {"2024-05-01T05:30:00-04:30", 1714557600, 0, -270},
      {"2024-05-01T10:00:00.5Z", 1714557600, 500'000'000, 0},
      {"2024-05-01T10:00:00.123456789123Z", 1714557600, 123'456'789, 0},
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"2024-02-29T00:00:00Z", 1709164800, 0, 0},
      {"2016-12-31T23:59:60Z", 1483228799, 999'999'999, 0},
  };
  for (const auto& row : rows) {
    auto parsed = parseRfc3339(row.text);
    ASSERT_TRUE(parsed) << row.text << ": " << parsed.error();
    EXPECT_EQ(parsed->unixSeconds(), row.unixSeconds) << row.text;
    EXPECT_EQ(parsed->nanosecond, row.nanosecond) << row.text;
    EXPECT_EQ(parsed->offsetMinutes, row.offsetMinutes) << row.text;
  }
}

TEST(Rfc3339, RejectsMalformedWithAText) {
  // Second 60 is refused at 10:00 although the table above accepts it at 23:59. Field widths are
  // fixed, so a one-digit month or a two-digit year fails.
  for (std::string_view bad :
       {"yesterday", "", "2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z", "2024-13-01T10:00:00Z",
        "2023-02-29T10:00:00Z", "2024-04-31T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
        "2024-05-01T10:00:60Z", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+2:00", "2024-05-01T10:00:00+24:00",
        "2024-05-01T10:00:00Zjunk", "24-05-01T10:00:00Z", "2024-5-1T10:00:00Z", "+2024-05-01T10:00:00Z"}) {
    auto parsed = parseRfc3339(bad);
    EXPECT_FALSE(parsed) << '"' << bad << '"';
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << bad;
    }
  }
}

TEST(Rfc3339, FormatsRoundTrip) {
  // An offset of zero is written as Z and trailing zeros of the fraction go. Other offsets are
  // kept, not converted to UTC, which lets 0000-01-01 at +23:59 through although its UTC date lies
  // before year 0.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.250Z", "2024-05-01T10:00:00.25Z"},
      {"2024-05-01T10:00:00.000000001-01:30", "2024-05-01T10:00:00.000000001-01:30"},
      {"0000-01-01T00:00:00+23:59", "0000-01-01T00:00:00+23:59"},
  };
  for (const auto& [in, out] : rows) {
    auto parsed = parseRfc3339(in);
    ASSERT_TRUE(parsed) << in;
    EXPECT_EQ(formatRfc3339(*parsed).value_or("<failed>"), out);
  }
  DateTime outOfRange;
  // Five digits do not fit the four-digit year, so formatting reports failure.
  outOfRange.year = 10000;
  EXPECT_FALSE(formatRfc3339(outOfRange));
}

}  // namespace
}  // namespace plyx::update
