#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) with the release order
// the updater uses: build parts take part in the order.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plyx {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // Parses a strict semantic version; the error is the parser's own text.
  static std::expected<SemVer, std::string> parse(std::string_view text);

  std::string toString() const;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace plyx
