/*
 * Holds the base64 decoder to strict canonical input and to exact error texts, then checks it
 * against the encoder. A table covers accepted input and the order in which faults are reported; a
 * growing byte string covers the lengths and byte values.
 */
#include "update/verify/base64.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

struct DecodeCase {
  std::string_view input;
  std::string_view expected;  // decoded bytes, or the error text when `fails`
  bool fails = false;
};

TEST(Base64Decode, AcceptsCanonicalInputAndNamesTheFirstFault) {
  // A bad symbol is reported before a bad length, as "Zm9v\n" shows. Without one, a length of 4n +
  // 1 is an invalid length, and other incomplete groups are invalid padding. In "Zh==", h is 33,
  // binary 100001, but one output byte uses just its top two bits; the low four must be zero, as
  // in g, which is 32.
  const DecodeCase cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      // Blanks and line breaks are not base64: a raw minisign file names its first blank.
      {"untrusted comment: x", "Invalid symbol 32, offset 9.", true},
      {"Zm9v\n", "Invalid symbol 10, offset 4.", true},
      {"Zg==\n", "Invalid symbol 10, offset 4.", true},
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4.", true},
      {"Zm-v", "Invalid symbol 45, offset 2.", true},
      {"Zm9v_A==", "Invalid symbol 95, offset 4.", true},
      {"\xc3\xa9xyz", "Invalid symbol 195, offset 0.", true},
      // Padding in the middle is an invalid symbol where it stands.
      {"Zg==Zm9v", "Invalid symbol 61, offset 2.", true},
      {"Z===", "Invalid symbol 61, offset 1.", true},
      {"====", "Invalid symbol 61, offset 0.", true},
      {"Zm=v", "Invalid symbol 61, offset 2.", true},
      // Length and padding.
      {"Z", "Invalid input length: 1", true},
      {"Zm9vY", "Invalid input length: 5", true},
      {"Zg", "Invalid padding", true},
      {"Zm8", "Invalid padding", true},
      {"Zg=", "Invalid padding", true},
      {"Zm9vZg", "Invalid padding", true},
      // Non-canonical trailing bits.
      {"Zh==", "Invalid last symbol 104, offset 1.", true},
      {"Zm9=", "Invalid last symbol 57, offset 2.", true},
      {"Zm9vZh==", "Invalid last symbol 104, offset 5.", true},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since the assertions below do not print it.
    SCOPED_TRACE(std::string(c.input));
    const auto decoded = decodeBase64(c.input);
    if (c.fails) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.expected);
    } else {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.expected);
    }
  }
}

TEST(Base64Decode, RoundTripsEveryLengthAndByteValue) {
  std::string bytes;
  // Lengths 0 to 299 are checked, because the string grows after the comparison.
  for (int i = 0; i < 300; ++i) {
    const auto encoded = encodeBase64(bytes);
    const auto decoded = decodeBase64(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error();
    ASSERT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    // 37 shares no factor with 256, so 256 steps in a row produce every byte value once.
    bytes += static_cast<char>(i * 37 + 11);
  }
}

}  // namespace
}  // namespace plyx::update
