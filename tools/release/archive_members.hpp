#pragma once
// Reads chosen members of an archive held in memory (ar, tar, compressed or
// not): the release check looks into .deb packages with it.

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

// Member name → content, for each name in `wanted` that the archive holds
// ("./" at the start of a member's name is ignored).
ToolResult<std::map<std::string, std::string>> readArchiveMembers(std::string_view archiveBytes,
                                                                  const std::set<std::string>& wanted);

// The names of all members whose name starts with `prefix`.
ToolResult<std::set<std::string>> archiveMemberNames(std::string_view archiveBytes, std::string_view prefix = {});

}  // namespace plyx::release
