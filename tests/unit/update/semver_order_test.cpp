/*
 * Checks how versions are parsed, ordered and written back. Text goes through one helper that
 * parses it, and the pairs are then compared in both directions. The order is total over build
 * metadata too, which plain SemVer precedence ignores.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

// A text that does not parse marks the test as failed and yields a default version, so the
// comparison can still run.
SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed.value_or(SemVer{});
}

// Each row: lower < higher in release order.
TEST(SemVerOrder, AscendingPairs) {
  // Build metadata counts: none is lowest, numbers go by value (9 before 10) and before words, and
  // equal values go by length, so 1 < 01 < 001.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"0.1.0", "0.1.1"},           {"0.1.0-beta.1", "0.1.0"},       {"0.0.9", "0.1.0"},
      {"0.1.0", "0.1.0+2"},         {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},     {"1.0.0+1", "1.0.0+2"},
      {"1.0.0+9", "1.0.0+10"},      {"1.0.0+01", "1.0.0+001"},       {"1.0.0+1", "1.0.0+01"},
      {"1.0.0+99", "1.0.0+a"},      {"1.0.0+a", "1.0.0+a.1"},        {"9.0.0", "10.0.0"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& [lower, higher] : rows) {
    EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
    EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
  }
  EXPECT_EQ(v("1.2.3-rc.1+b.7"), v("1.2.3-rc.1+b.7"));
}

TEST(SemVerParse, RejectsMalformed) {
  // 18446744073709551616 is one more than a 64-bit unsigned number holds; the largest that fits is
  // accepted above.
  for (std::string_view bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                               "V1.2.0", "v1.2.0", "1.2.3-a_b", "18446744073709551616.0.0", " 1.2.3"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << '"' << bad << '"';
  }
  EXPECT_EQ(v("1.2.3-rc.1+build.007").toString(), "1.2.3-rc.1+build.007");
}

}  // namespace
}  // namespace plyx::update
