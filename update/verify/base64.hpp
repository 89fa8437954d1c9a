#pragma once
// Standard base64 (RFC 4648 alphabet, canonical "=" padding, no whitespace)
// decoding with the error texts that update errors carry.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plyx::update {

// Decodes `text`; the error is the decoder's message, e.g. "Invalid symbol 32, offset 9.".
std::expected<std::vector<std::uint8_t>, std::string> decodeBase64(std::string_view text);

// Encodes with padding; used by tests and tools that produce key and signature texts.
std::string encodeBase64(std::string_view bytes);

}  // namespace plyx::update
