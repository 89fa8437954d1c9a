/*
 * Pins the Z85 codec from both sides: fixed vectors check the exact text, malformed input must
 * give a false result, and seeded random bytes must survive encoding and decoding. Four bytes
 * become five characters, so byte counts not divisible by four and text lengths not divisible by
 * five are refused.
 */
#include "bridge/z85.hpp"

#include <gtest/gtest.h>

#include <random>

namespace plyx::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Z85, EncodesAndDecodesKnownVectors) {
  struct Row {
    Bytes bytes;
    std::string_view text;
  };
  const Row rows[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // the ZeroMQ reference vector
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "009c61o!#m2NH?C3>iWS"},
  };
  for (const auto& row : rows) {
    auto text = z85Encode(row.bytes);
    ASSERT_TRUE(text) << row.text;
    EXPECT_EQ(*text, row.text);
    auto bytes = z85Decode(row.text);
    ASSERT_TRUE(bytes) << row.text;
    EXPECT_EQ(*bytes, row.bytes) << row.text;
  }
}

TEST(Z85, RejectsBadInput) {
  EXPECT_FALSE(z85Encode(Bytes{1, 2, 3}));
  EXPECT_FALSE(z85Encode(Bytes{1, 2, 3, 4, 5}));
  // Wrong length, characters outside the alphabet, groups above 2^32 - 1.
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL inside the last text, so it has five characters and tests the
  // alphabet rather than the length.
  for (std::string_view bad : {"Hell"sv, "HelloW"sv, "Hello World"sv, "Hell\""sv, "Hell~"sv, "Hell,"sv, "%nSc1"sv, "#####"sv,
                               "Hel\0o"sv}) {
    EXPECT_FALSE(z85Decode(bad)) << '"' << bad << '"';
  }
}

TEST(Z85, RoundTripsRandomBytes) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 64; length += 4) {
    Bytes bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    auto text = z85Encode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), length / 4 * 5);
    // The fallback has one byte, a length this loop never makes, so a failed decode cannot pass,
    // even for empty input.
    EXPECT_EQ(z85Decode(*text).value_or(Bytes{9}), bytes);
  }
}

}  // namespace
}  // namespace plyx::bridge
