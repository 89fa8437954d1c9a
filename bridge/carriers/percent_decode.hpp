#pragma once
// Text helpers for request paths.

#include <string>
#include <string_view>

namespace plyx::bridge {

// Percent-decodes (a '%' not followed by two hex digits stays as it is) and
// replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string percentDecodeLossy(std::string_view text);

// Replaces each maximal invalid UTF-8 subpart with U+FFFD.
std::string utf8Lossy(std::string_view bytes);

}  // namespace plyx::bridge
