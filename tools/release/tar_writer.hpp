#pragma once
// Packs a folder as a gzip-compressed tar with one top folder, the form the
// updater unpacks: entries in name order, owned by root, permissions kept.

#include <filesystem>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

ToolResult<void> packFolder(const std::filesystem::path& folder, std::string_view topFolderName,
                            const std::filesystem::path& archivePath);

}  // namespace plyx::release
