/*
 * Reads and writes whole files as byte strings, turning stream and atomic-write failures into tool
 * errors the commands can print as they are.
 */
#include "tools/release/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/private_file.hpp"

namespace plyx::release {

ToolResult<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return toolFailure("cannot read " + path.string() + ": " + std::strerror(errno));
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Reaching the end does not set badbit, so an empty file gives an empty string and no error.
  if (file.bad()) return toolFailure("cannot read " + path.string());
  return content;
}

ToolResult<void> writeFile(const std::filesystem::path& path, std::string_view content, std::filesystem::perms mode) {
  if (auto written = writeFileAtomically(path, content, static_cast<mode_t>(mode)); !written)
    return toolFailure(written.error().message);
  return {};
}

}  // namespace plyx::release
