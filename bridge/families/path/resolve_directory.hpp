#pragma once
// The well-known folders of the user and of the application, by base directory
// code, with their Linux form: the XDG base directories and user folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace plyx::bridge {

inline constexpr std::string_view unknownPathText = "unknown path";
inline constexpr std::string_view traversalText =
    "cannot traverse directory, rewrite the path without the use of `../`";

// Where the folders come from; systemFolders() reads the running system.
struct FolderSource {
  std::function<std::optional<std::string>(std::string_view name)> environment;
  std::function<std::optional<std::string>(const std::string& path)> readFile;
  // The user's home from the account database, when HOME is unset.
  std::function<std::optional<std::string>()> accountHome;
  std::function<std::optional<std::string>()> executablePath;
  std::string identifier;
};

FolderSource systemFolders(std::string identifier);

// The folder a code names; "unknown path" when the code names none here or the
// system cannot say.
Result<std::string> baseDirectory(std::uint32_t code, const FolderSource& source);

// The folder joined with `path` (the resources folder rewrites an absolute
// path under `_root_`). The caller refuses paths with ".." beforehand.
Result<std::string> resolveDirectory(std::uint32_t code, const std::optional<std::string>& path,
                                     const FolderSource& source);

// True when a path holds a ".." component.
bool climbsUp(std::string_view path);

}  // namespace plyx::bridge
