/*
 * Decodes percent escapes to raw bytes, then repairs the result into valid UTF-8. The order
 * matters, because one character may be spread over several escapes: "%C3%A9" is a valid sequence
 * only once both bytes are decoded. Neither step reports an error.
 */
#include "bridge/carriers/percent_decode.hpp"

#include <algorithm>
#include <cstdint>

namespace plyx::bridge {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  const auto ascii = [](char c) { return static_cast<std::uint8_t>(c) < 0x80; };
  if (std::all_of(bytes.begin(), bytes.end(), ascii)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto n = bytes.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above would pass U+10FFFF; these
    // and stray continuation bytes fall to the last branch.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The narrowed second byte rules out overlong forms after E0 and F0, surrogates after ED,
      // and values above U+10FFFF after F4.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        valid = false;
        break;
      }
      const auto c = static_cast<std::uint8_t>(bytes[j]);
      const auto min = k == 0 ? lo : std::uint8_t{0x80};
      const auto max = k == 0 ? hi : std::uint8_t{0xBF};
      if (c < min || c > max) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += replacement;  // the maximal subpart up to the offending byte
    }
    // On failure `j` rests on the offending byte, which is then examined afresh: E2 82 41 gives
    // one U+FFFD followed by 'A'.
    i = j;
  }
  return out;
}

std::string percentDecodeLossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  std::size_t copied = 0;  // text before this index is already in `raw`
  for (auto at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    // Fewer than two characters follow this '%', so neither it nor a later one can be an escape;
    // "ab%4" keeps its tail.
    if (at + 2 >= text.size()) break;
    const int high = hexValue(text[at + 1]);
    const int low = hexValue(text[at + 2]);
    if (high < 0 || low < 0) continue;
    raw.append(text.substr(copied, at - copied));
    raw += static_cast<char>(high * 16 + low);
    copied = at + 3;
    // With the loop's own step the search resumes after the escape, and it runs over `text`, not
    // `raw`. A decoded '%' is therefore not decoded again: "%2541" becomes "%41".
    at += 2;
  }
  raw.append(text.substr(copied));
  return utf8Lossy(raw);
}

}  // namespace plyx::bridge
