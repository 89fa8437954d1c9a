/*
 * Splits an archive path at its slashes in one pass, dropping the first non-empty component and
 * refusing paths that would climb out.
 */
#include "update/install/archive_path.hpp"

namespace plyx::update {

std::optional<std::vector<std::string>> entryDestination(std::string_view archivePath) {
  if (archivePath.starts_with('/')) return std::nullopt;
  std::vector<std::string> components;
  bool firstDropped = false;
  std::size_t start = 0;
  while (start <= archivePath.size()) {
    const std::size_t slash = archivePath.find('/', start);
    const std::string_view name =
        archivePath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    start = slash == std::string_view::npos ? archivePath.size() + 1 : slash + 1;
    if (name.empty()) continue;
    // ".." is refused even as the dropped first component: it names nothing inside the package.
    if (name == "..") return std::nullopt;
    // A leading "." counts as the dropped component, since this test comes before the skip below:
    // "./app/x" yields app and x, "app/./x" only x.
    if (!firstDropped) {
      firstDropped = true;
      continue;
    }
    if (name == ".") continue;
    components.emplace_back(name);
  }
  return components;
}

}  // namespace plyx::update
