#pragma once
// Media types as written in a Content-Type header: type/subtype with parameters.

#include <optional>
#include <string>
#include <string_view>

namespace plyx::bridge {

// "type/subtype" in lower case, parameters checked for form and dropped;
// nothing when the value is not a media type.
std::optional<std::string> mediaTypeEssence(std::string_view value);

}  // namespace plyx::bridge
