// The signature prehash: both implementations give BLAKE2b-512's digests
// (those of coreutils' b2sum) however the bytes are split, across the
// function's 128-byte blocks included.
#include "update/verify/blake2b.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plyx::update {
namespace {

std::string hex(const Blake2b512::Digest& digest) {
  // High half first, so the byte 0xba gives "ba", in the lower case the expected digests are
  // written in.
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : digest) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Repeatable input without a stored file: byte 0 is 7, byte 8 is 255 % 251 = 4. The values repeat
// every 251 bytes, which is no multiple of 128, so neighbouring blocks differ and a swapped or
// repeated block would change the digest.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + 7) % 251);
  return bytes;
}

class Blake2b512Test : public ::testing::Test {
 protected:
  // Runs before each test in the process; sodium_init() returns 0 the first time and 1 once the
  // library is set up, so only a negative result is a failure.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Blake2b512Test, GivesTheDigestWhateverThePiecesOnBothEngines) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* digest;
  };
  const std::string abc = "abc";
  // The last input is 1048705 bytes: 8193 full blocks and one byte left over.
  const Case cases[] = {
      {"empty", {},
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b75"
       "5d56f701afe9be2ce"},
      {"abc", {abc.begin(), abc.end()},
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925"
       "ab92386edd4009923"},
      {"1 MiB + 129", pattern((1 << 20) + 129),
       "893a7921401c0ddfd354e62674a5f4d97e4e57b802afccf059ab4d5177cf634db30300e8974d7abcb0e639e62e8ce08c39a35bc678d6e1a"
       "ea188f3a96e003ff8"},
  };
  for (const auto engine : {Blake2b512::Engine::Libcrypto, Blake2b512::Engine::Libsodium}) {
    for (const auto& c : cases) {
      for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                                      std::size_t{129}, std::size_t{16384}}) {
        // One-byte pieces of the large input would mean over a million update() calls for each
        // engine.
        if (piece == 1 && c.bytes.size() > 4096) continue;
        SCOPED_TRACE(std::string(engine == Blake2b512::Engine::Libcrypto ? "libcrypto, " : "libsodium, ") + c.name +
                     ", pieces of " + (piece ? std::to_string(piece) : std::string("all")));
        Blake2b512 hash(engine);
        // Without this, an object that fell back to the other engine would pass while one engine
        // went untested.
        ASSERT_EQ(hash.engine(), engine);
        const std::span<const std::uint8_t> bytes(c.bytes);
        // Piece 0 means the whole input in one call. The empty input never enters the loop, so its
        // digest comes from finish() with no update() at all.
        const std::size_t step = piece ? piece : std::max<std::size_t>(bytes.size(), 1);
        for (std::size_t at = 0; at < bytes.size(); at += step)
          hash.update(bytes.subspan(at, std::min(step, bytes.size() - at)));
        const auto digest = hash.finish();
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(hex(*digest), c.digest);
        EXPECT_FALSE(hash.finish().has_value()) << "a second finish";
      }
    }
  }
}

TEST_F(Blake2b512Test, TheMeasuredFastestEngineIsOneThisMachineOffers) {
  const auto chosen = Blake2b512::fastest();
  EXPECT_EQ(Blake2b512(chosen).engine(), chosen);
  EXPECT_EQ(Blake2b512::fastest(), chosen) << "measured once per process";
}

}  // namespace
}  // namespace plyx::update
