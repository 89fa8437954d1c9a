#pragma once
// The temporary folder an installation falls back to, and removing a tree.

#include <filesystem>
#include <string_view>

#include "update/update_error.hpp"

namespace plyx::update {

// TMPDIR when set and not empty, else /tmp: where an installation stages when
// the bundle's own folder is not writable.
std::filesystem::path installTemporaryRoot();

// Removes `path` with everything inside, also read-only folders in it; true when nothing is left.
bool removeTree(const std::filesystem::path& path);

}  // namespace plyx::update
