/*
 * Maps each big-endian 32-bit group to five base-85 digits, most significant first, and back. Both
 * directions rest on one alphabet: the decoding table is built from it at compile time, so the two
 * cannot drift apart. Neither direction pads, so callers supply whole groups; empty input gives an
 * empty result.
 */
#include "bridge/z85.hpp"

#include <array>

namespace plyx::bridge {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

// Character -> digit value, or -1 for a character outside the alphabet.
constexpr std::array<std::int8_t, 256> decodeTable = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

Result<std::string> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("Z85 input length must be a multiple of 4");
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Division yields the least significant digit first, so the group is filled from its end: the
    // bytes 00 00 00 56 (86 = 1 * 85 + 1) become "00011".
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85Decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length must be a multiple of 5");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold; a 32-bit accumulator would
    // wrap and slip past the range check below.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = decodeTable[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return fail("invalid Z85 character");
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return fail("Z85 group exceeds 32 bits");
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

}  // namespace plyx::bridge
