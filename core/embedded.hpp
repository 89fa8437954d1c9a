#pragma once
// Files embedded into the binary at build time (the page scripts of bridge/scripts/).

#include <optional>
#include <string_view>

namespace plyx::embedded {

// The text of the embedded file with this name ("core.js"), if there is one.
std::optional<std::string_view> file(std::string_view name);

}  // namespace plyx::embedded
