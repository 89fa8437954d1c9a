/*
 * Checks the key that a page must send with its calls: sixteen random bytes, held as Z85 text.
 * Keys come from generate, which passes on a failure of its random source, or from fromBytes,
 * whose fixed input makes the text predictable.
 */
#include "bridge/invoke_key.hpp"

#include <gtest/gtest.h>

#include "bridge/z85.hpp"

namespace plyx::bridge {
namespace {

TEST(InvokeKey, IsZ85OfSixteenRandomBytes) {
  auto first = InvokeKey::generate();
  auto second = InvokeKey::generate();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text().size(), InvokeKey::textLength);
  auto decoded = z85Decode(first->text());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), InvokeKey::byteCount);
  EXPECT_NE(first->text(), second->text());

  const std::array<std::uint8_t, 16> bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Z85 turns four bytes into five characters: 0, 1, 2, 3 is 66051 = 9 * 7225 + 12 * 85 + 6,
  // digits 0 0 9 12 6, hence 009c6.
  EXPECT_EQ(InvokeKey::fromBytes(bytes).text(), "009c61o!#m2NH?C3>iWS");
}

TEST(InvokeKey, FailsWhenTheRandomSourceFails) {
  auto key = InvokeKey::generate([](std::span<std::uint8_t>) -> Result<void> { return fail("no entropy"); });
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "no entropy");
}

TEST(InvokeKey, MatchesOnlyTheExactText) {
  const auto key = InvokeKey::fromBytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  EXPECT_TRUE(key.matches("009c61o!#m2NH?C3>iWS"));
  for (std::string_view other : {"", "009c61o!#m2NH?C3>iW", "009c61o!#m2NH?C3>iWS ", "009C61o!#m2NH?C3>iWS",
                                 "109c61o!#m2NH?C3>iWS", "009c61o!#m2NH?C3>iWT"}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
}

}  // namespace
}  // namespace plyx::bridge
