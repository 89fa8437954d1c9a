#pragma once
// The path of the running executable, determined once per process, and the
// installed bundle's location derived from it.

#include "update/update_error.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace plyx::update {

// Gives the executable's path; injectable so tests can supply their own.
using ExecutablePathSource = std::function<UpdateResult<std::filesystem::path>()>;

// Refuses a path that is, or lies under, a symbolic link (input/output error
// naming the path); otherwise returns it in canonical form.
UpdateResult<std::filesystem::path> checkedExecutablePath(const std::filesystem::path& raw);

// The operating system's path of this process's executable, checked as above.
// Computed on first use, once per process even under concurrent first calls.
UpdateResult<std::filesystem::path> processExecutablePath();

// The folder holding the executable when that folder says it is a bundle of
// `identifier` (its bundle marker names the identifier and this executable).
// Any other folder (~/.local/bin, /usr/bin, a build folder) is shared with
// other programs and is never swapped: the no-bundle-path error.
UpdateResult<std::filesystem::path> bundlePathFor(const std::filesystem::path& executable,
                                                  std::string_view identifier);

}  // namespace plyx::update
