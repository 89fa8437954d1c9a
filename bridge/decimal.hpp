#pragma once
// Decimal ids as pages write them in headers and channel references.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plyx::bridge {

// A decimal unsigned 32-bit number with an optional leading '+'; nothing for
// any other text (a sign '-', a fraction, an empty text, a value above 4294967295).
inline std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace plyx::bridge
