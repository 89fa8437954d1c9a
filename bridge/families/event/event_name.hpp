#pragma once
// The rule every event name follows: Unicode letters and digits plus `-`, `/`,
// `:` and `_`. The rule is what makes it safe to write a name into the
// delivery script between single quotes.

#include <string_view>

namespace plyx::bridge {

inline constexpr std::string_view invalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// True for the empty text too. Invalid UTF-8 fails.
bool isValidEventName(std::string_view name);

}  // namespace plyx::bridge
