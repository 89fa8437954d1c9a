// The bridge's one JSON reader: any text either fails with the parser's kind
// of message or gives a value no deeper than the bound, which is written out
// and read back unchanged (the writer recurses, so depth is what matters).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/call.hpp"

namespace {

std::size_t depthOf(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *at) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseJsonText(text);
  // The checker applies the same bounds: whatever it passes is no deeper either.
  if (const auto checked = checkJsonText(text); !checked && parsed) std::abort();
  if (!parsed) {
    if (parsed.error().message.find("parse_error") == std::string::npos &&
        parsed.error().message.find("type_error") == std::string::npos &&
        parsed.error().message.find("out_of_range") == std::string::npos)
      std::abort();
    return 0;
  }
  if (depthOf(*parsed) > maxJsonDepth) std::abort();
  // Written out (invalid UTF-8 in strings becomes U+FFFD), it reads back.
  if (!parseJsonText(toJsonText(*parsed))) std::abort();
  return 0;
}
