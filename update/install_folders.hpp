#pragma once
// The temporary folders an installation owns, and their removal.

#include <filesystem>
#include <string_view>

#include "update/update_error.hpp"

namespace plyx::update {

// TMPDIR when set and not empty, else /tmp.
std::filesystem::path installTemporaryRoot();

// Makes `<root>/<prefix>XXXXXX` (six random letters and digits, private to the user).
UpdateResult<std::filesystem::path> makeTemporaryFolder(const std::filesystem::path& root, std::string_view prefix);

// Removes `path` with everything inside, also read-only folders in it; true when nothing is left.
bool removeTree(const std::filesystem::path& path);

// Removes its folder when it goes out of scope, unless released.
class OwnedFolder {
 public:
  explicit OwnedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  ~OwnedFolder() {
    if (!path_.empty()) removeTree(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace plyx::update
