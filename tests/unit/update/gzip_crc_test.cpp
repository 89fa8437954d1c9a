/*
 * Checks the running CRC-32 against known values, fed whole and in pieces.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "update/install/gzip_source.hpp"

namespace plyx::update {
namespace {

// The span borrows the text's memory, so that text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(GzipCrc32, MatchesKnownValuesWhetherFedWholeOrInPieces) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& [text, crc] : cases) {
    EXPECT_EQ(crc32Update(0, bytesOf(text)), crc) << text;
    std::uint32_t pieced = 0;
    // Passing the previous result back in continues the sum: "123456789" goes in as five bytes,
    // then four.
    for (std::size_t i = 0; i < text.size(); i += 5) pieced = crc32Update(pieced, bytesOf(text.substr(i, 5)));
    EXPECT_EQ(pieced, crc) << text;
  }
}

}  // namespace
}  // namespace plyx::update
