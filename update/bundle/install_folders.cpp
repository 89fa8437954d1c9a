#include "update/bundle/install_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plyx::update {
namespace fs = std::filesystem;

fs::path installTemporaryRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (!tmpdir || !*tmpdir) return "/tmp";
  std::error_code ec;
  const fs::path absolute = fs::absolute(tmpdir, ec);  // paths end up in a shell command
  return ec ? fs::path(tmpdir) : absolute;
}

bool removeTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return true;
  // A folder without write or search permission for its owner keeps its
  // entries; open such folders up (never through a link) and try again.
  if (fs::is_directory(fs::symlink_status(path, ec)))
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code entryError;
    if (it->is_directory(entryError) && !it->is_symlink(entryError))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, entryError);
  }
  ec.clear();
  fs::remove_all(path, ec);
  return !ec && !fs::exists(fs::symlink_status(path, ec));
}

}  // namespace plyx::update
