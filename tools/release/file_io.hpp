#pragma once
// Whole-file reads and writes with messages that name the file.

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

ToolResult<std::string> readFile(const std::filesystem::path& path);

// Writes through a temporary sibling and renames it into place, with the
// given permission bits (a secret key gets 0600 from its first byte on).
ToolResult<void> writeFile(const std::filesystem::path& path, std::string_view content,
                           std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace plyx::release
