#pragma once
// RFC 3339 date-times ("2024-05-01T10:00:00Z", "2024-05-01T12:00:00.5+02:00"):
// the release date of a manifest and the date the page is shown.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace plyx::update {

struct DateTime {
  int year = 1970;  // 0..9999
  int month = 1;    // 1..12
  int day = 1;      // 1..31, valid for the month
  int hour = 0;
  int minute = 0;
  int second = 0;   // a leap second (:60) reads as :59.999999999
  std::uint32_t nanosecond = 0;
  int offsetMinutes = 0;  // UTC offset, east positive

  // Seconds since 1970-01-01T00:00:00Z, for comparing instants.
  std::int64_t unixSeconds() const;
  bool operator==(const DateTime&) const = default;
};

// Parses a full RFC 3339 date-time; the error is the parser's own text.
std::expected<DateTime, std::string> parseRfc3339(std::string_view text);

// Writes RFC 3339 text: "Z" for a zero offset, the fraction only when non-zero
// (without trailing zeros). Fails for values no RFC 3339 text can carry.
std::expected<std::string, std::string> formatRfc3339(const DateTime& value);

}  // namespace plyx::update
