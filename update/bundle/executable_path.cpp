/*
 * Finds the running executable's path, refuses it when a symbolic link lies on it, and derives the
 * bundle folder from it. The process-wide result is computed once and shared by later callers,
 * while the bundle lookup reads the marker anew on each call.
 */
#include "update/bundle/executable_path.hpp"

#include <mutex>

#include "update/bundle/bundle_marker.hpp"
#include <system_error>

namespace plyx::update {
namespace fs = std::filesystem;

UpdateResult<fs::path> checkedExecutablePath(const fs::path& raw) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(raw, ec);
  if (ec) return updateFailure(UpdateErrorKind::Io, ec.message());
  // The path itself and each of its ancestors.
  for (fs::path at = absolute; !at.empty(); at = at.parent_path()) {
    if (fs::is_symlink(fs::symlink_status(at, ec)))
      return updateFailure(UpdateErrorKind::Io,
                           "The path of the running executable contains a symbolic link: " + absolute.string());
    // The root is its own parent, so without this the loop would not end: "/a/b" is checked as
    // "/a/b", "/a" and "/".
    if (at == at.parent_path()) break;
  }
  // Also catches a missing file, which the link check above lets through.
  fs::path canonical = fs::canonical(absolute, ec);
  if (ec) return updateFailure(UpdateErrorKind::Io, ec.message());
  return canonical;
}

UpdateResult<fs::path> processExecutablePath() {
  static std::once_flag once;
  static UpdateResult<fs::path> result = updateFailure(UpdateErrorKind::Io, "not determined");
  // The first outcome is kept for the life of the process, a failure included.
  std::call_once(once, [] {
    std::error_code ec;
    // The proc entry is itself a link, so its target is read and that path is checked.
    const fs::path raw = fs::read_symlink("/proc/self/exe", ec);
    result = ec ? UpdateResult<fs::path>(updateFailure(UpdateErrorKind::Io, ec.message())) : checkedExecutablePath(raw);
  });
  return result;
}

UpdateResult<fs::path> bundlePathFor(const fs::path& executable, std::string_view identifier) {
  if (!executable.has_parent_path() || executable.parent_path() == executable || !executable.has_filename())
    return noBundlePath();
  const fs::path folder = executable.parent_path();
  // Passing the file name means a marker that names a different executable does not count.
  if (!isBundleOf(folder, identifier, executable.filename().native())) return noBundlePath();
  return folder;
}

}  // namespace plyx::update
