// Base64: decoding never crashes, what decodes re-encodes to the same text,
// and every encoding decodes back to its bytes.
#include <cstdlib>
#include <string_view>

#include "update/verify/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = decodeBase64(text)) {
    if (encodeBase64(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())) != text)
      std::abort();
  }
  const auto back = decodeBase64(encodeBase64(text));
  if (!back || std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) != text) std::abort();
  return 0;
}
