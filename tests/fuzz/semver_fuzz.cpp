// Semantic versions: a parsed version writes back to text that parses to an
// equal version, and the order is consistent with equality.
#include "core/semver.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plyx::SemVer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two versions from one input, split at the first newline.
  const auto split = text.find('\n');
  const auto a = SemVer::parse(text.substr(0, split));
  if (a) {
    const auto again = SemVer::parse(a->toString());
    if (!again || !(*again == *a) || again->toString() != a->toString()) std::abort();
  }
  if (split == std::string_view::npos) return 0;
  const auto b = SemVer::parse(text.substr(split + 1));
  if (a && b) {
    const auto ab = *a <=> *b;
    const auto ba = *b <=> *a;
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  }
  return 0;
}
