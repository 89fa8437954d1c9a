#pragma once
// Whole-file reads and writes with messages that name the file.

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

ToolResult<std::string> readFile(const std::filesystem::path& path);

// Writes through a new temporary sibling nobody else could have prepared and
// renames it into place, with the given permission bits set before the first
// byte (a secret key is 0600 from the start).
ToolResult<void> writeFile(const std::filesystem::path& path, std::string_view content,
                           std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace plyx::release
