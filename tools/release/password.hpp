#pragma once
// The secret key's password: from PLYX_RELEASE_PASSWORD, or asked on the
// terminal with echo off. It is never written anywhere.

#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

inline constexpr std::string_view kPasswordVariable = "PLYX_RELEASE_PASSWORD";

// Asks once (`confirm` false) or twice, the answers compared (`confirm` true).
ToolResult<std::string> readPassword(std::string_view prompt, bool confirm);

}  // namespace plyx::release
