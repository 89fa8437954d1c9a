#pragma once
// Z85, the ZeroMQ Base-85 text encoding: every 4 bytes become 5 printable characters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace plyx::bridge {

// Encodes bytes whose count is a multiple of 4; any other count is an error.
Result<std::string> z85Encode(std::span<const std::uint8_t> bytes);

// Decodes text whose length is a multiple of 5 and whose characters are all of
// the Z85 alphabet; a group whose value does not fit 32 bits is an error.
Result<std::vector<std::uint8_t>> z85Decode(std::string_view text);

}  // namespace plyx::bridge
