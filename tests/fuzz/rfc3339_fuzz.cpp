// RFC 3339 dates: a parsed date formats to text that parses to the same instant.
#include "update/rfc3339.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::update;
  const auto parsed = parseRfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const auto text = formatRfc3339(*parsed);
  if (!text) std::abort();  // every parsed date can be written
  const auto again = parseRfc3339(*text);
  if (!again || again->unixSeconds() != parsed->unixSeconds() || again->nanosecond != parsed->nanosecond) std::abort();
  return 0;
}
