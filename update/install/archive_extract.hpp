#pragma once
// Unpacking an update package (gzip-compressed tar: ustar, GNU and PAX) into
// a folder, the first path component of every entry dropped.

#include <cstdint>
#include <filesystem>
#include <span>

#include "update/update_error.hpp"

namespace plyx::update {

// Every entry is checked before anything is written for it: parent-directory
// components, absolute paths, paths through a symbolic link unpacked earlier
// and hard links to anything outside the folder are refused. Permission bits
// are kept without set-user-id, set-group-id and sticky; modification times
// are kept; owners and extended attributes are not restored. Failures are the
// input/output error; what was written so far stays for the caller to remove.
UpdateResult<void> extractPackage(std::span<const std::uint8_t> package, const std::filesystem::path& folder);

// The same, reading the package from a file piece by piece.
UpdateResult<void> extractPackageFile(const std::filesystem::path& package, const std::filesystem::path& folder);

}  // namespace plyx::update
