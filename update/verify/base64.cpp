/*
 * Converts between bytes and padded base64 text, where four symbols carry three bytes. Decoding
 * runs every full quad but the last through a loop that accepts no padding, then treats the tail
 * separately, because only there may padding, a short length or leftover bits occur. The first
 * fault found ends decoding with a message and no partial output.
 */
#include "update/verify/base64.hpp"

#include <array>

namespace plyx::update {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot collide with a decoded value, since those stop at 63.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Covers all 256 byte values, so a lookup by byte needs no range check.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = makeDecodeTable();

std::uint8_t symbolAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

std::string invalidSymbol(std::size_t offset, std::uint8_t symbol) {
  return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

// The order of checks decides which fault is named when several are present:
// a stray final byte (typically a line break) is named first, then the quads
// in order, and padding faults only inside the last quad.
std::expected<std::vector<std::uint8_t>, std::string> decodeBase64(std::string_view text) {
  const std::size_t remainder = text.size() % 4;
  // One symbol over a multiple of four is never complete, as it holds six bits. "QUJD" plus a line
  // feed is reported here as symbol 10, offset 4; an alphabet symbol or a pad goes on to the tail
  // checks.
  if (remainder == 1) {
    const std::uint8_t last = symbolAt(text, text.size() - 1);
    if (last != kPad && kDecode[last] == kInvalid) return std::unexpected(invalidSymbol(text.size() - 1, last));
  }
  // Every quad but the last one, which may carry padding.
  std::size_t bodyLength = text.size() - remainder;
  // Eight symbols split into a body of 4 and a tail of 4; six split into 4 and 2, and that short
  // tail later fails the padding check.
  if (remainder == 0 && bodyLength >= 4) bodyLength -= 4;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < bodyLength; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t symbol = symbolAt(text, i + j);
      const std::uint8_t value = kDecode[symbol];
      if (value == kInvalid) return std::unexpected(invalidSymbol(i + j, symbol));
      quad = quad << 6 | value;
    }
    // Narrowing to a byte keeps the low eight bits, so no masks are needed.
    out.push_back(quad >> 16);
    out.push_back(quad >> 8);
    out.push_back(quad);
  }

  // The last, possibly padded and possibly short, quad.
  std::uint8_t morsels[4] = {};
  std::size_t morselCount = 0, padCount = 0, firstPad = 0;
  std::uint8_t lastSymbol = 0;
  for (std::size_t i = bodyLength; i < text.size(); ++i) {
    const std::uint8_t symbol = symbolAt(text, i);
    if (symbol == kPad) {
      // The first two symbols are both needed for a single byte, so a pad can only stand third or
      // fourth.
      if (i - bodyLength < 2) return std::unexpected(invalidSymbol(i, symbol));
      if (padCount == 0) firstPad = i;
      ++padCount;
      continue;
    }
    // Data after padding is blamed on the first pad, not on the symbol that follows it.
    if (padCount > 0) return std::unexpected(invalidSymbol(firstPad, kPad));
    const std::uint8_t value = kDecode[symbol];
    if (value == kInvalid) return std::unexpected(invalidSymbol(i, symbol));
    lastSymbol = symbol;
    morsels[morselCount++] = value;
  }
  // "QUJDQ" ends here with length 5: a body of 4 and one lone symbol. Empty text is let through
  // and decodes to no bytes.
  if (!text.empty() && morselCount < 2) return std::unexpected("Invalid input length: " + std::to_string(bodyLength + morselCount));
  if ((padCount + morselCount) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // Two, three or four symbols hold 12, 18 or 24 bits, which gives 1, 2 or 3 bytes.
  const std::size_t tailBytes = morselCount * 6 / 8;
  // Left-aligned, so the first byte sits in the top eight bits. "QQ==" has values 16 and 16,
  // giving 0x41000000 and the byte 0x41; "QR==" gives 0x41100000, whose extra bit fails the test
  // below.
  const std::uint32_t tail = std::uint32_t{morsels[0]} << 26 | std::uint32_t{morsels[1]} << 20 |
                             std::uint32_t{morsels[2]} << 14 | std::uint32_t{morsels[3]} << 8;
  // Bits below the last whole byte must be zero: only the canonical encoding is accepted.
  const std::uint32_t unused = tailBytes >= 4 ? 0 : ~std::uint32_t{0} >> (tailBytes * 8);
  if ((tail & unused) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(lastSymbol) + ", offset " +
                           std::to_string(bodyLength + morselCount - 1) + ".");
  for (std::size_t k = 0; k < tailBytes; ++k) out.push_back(tail >> (24 - 8 * k));
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // One leftover byte becomes two symbols and two pads, two become three and one. The unfilled
    // low bits stay zero, as decodeBase64 demands.
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
    out += kPad;
  }
  return out;
}

}  // namespace plyx::update
