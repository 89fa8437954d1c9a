#pragma once
// Runs one of the distribution's packaging programs (dpkg-deb, dpkg-shlibdeps,
// md5sum) to its end, found through PATH, with no shell in between.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct ProgramRun {
  std::vector<std::string> argv;
  std::filesystem::path workingFolder;  // empty: ours
};

// What the program wrote on standard output when it exited with 0; otherwise
// a failure naming it with the end of what it wrote on standard error.
ToolResult<std::string> runProgram(const ProgramRun& run);

}  // namespace plyx::release
