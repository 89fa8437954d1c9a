/*
 * Checks an event name by decoding its UTF-8 one code point at a time and testing each against the
 * allowed set. The position is shared: decodeNext moves it past a good sequence, and the loop ends
 * at the first failure.
 */
#include "bridge/families/event/event_name.hpp"

#include <optional>

#include "app/platform/unicode.hpp"

namespace plyx::bridge {
namespace {

constexpr bool isAllowedPunctuation(char32_t c) { return c == '-' || c == '/' || c == ':' || c == '_'; }

// Decodes one UTF-8 sequence at `at`; nothing for a malformed, overlong or
// surrogate sequence.
std::optional<char32_t> decodeNext(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return ++at, char32_t(lead);
  int length = 0;
  char32_t value = 0, minimum = 0;
  // The lead byte sets the length, its value bits and the smallest value allowed. For C3 A9: 3,
  // then (3 << 6) | 29 hex = E9 hex.
  if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, minimum = 0x10000;
  else return std::nullopt;
  // Must precede the loop, which would otherwise read past the end of a cut-off sequence.
  if (at + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // C0 AF decodes to 2F hex, below the minimum of 80 hex, so this overlong slash is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  at += length;
  return value;
}

}  // namespace

bool isValidEventName(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const auto c = decodeNext(name, at);
    if (!c || !(platform::isUnicodeAlphanumeric(*c) || isAllowedPunctuation(*c))) return false;
  }
  return true;
}

}  // namespace plyx::bridge
