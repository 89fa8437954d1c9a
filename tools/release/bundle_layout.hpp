#pragma once
// The Linux bundle: one self-contained folder with the executable directly
// inside it, the bundle marker that names it, and the desktop files (entry,
// AppStream metainfo, hicolor icons) under share/ as an install prefix would
// hold them. The same files feed the .deb.

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

inline constexpr std::string_view kIdentifier = "com.plyxapp.desktop";
inline constexpr std::string_view kExecutableName = "plyx-desktop";
inline constexpr std::string_view kBundleFolderName = "Plyx";
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

// What the packages say about the release besides its files.
struct ReleaseFacts {
  std::string version;
  std::string date;   // YYYY-MM-DD
  std::string notes;  // plain text (release_notes.hpp)
  std::string installHelper;  // the privileged install helper's bytes; empty: none in this build
};

inline constexpr std::string_view kInstallHelperName = "plyx-install-helper";

// Writes the desktop files under `prefix` (share/applications, share/metainfo,
// share/icons/hicolor) from the packaging resources folder.
ToolResult<void> installDesktopFiles(const std::filesystem::path& resources, const std::filesystem::path& prefix,
                                     const ReleaseFacts& release);

// Lays out a bundle folder (which must not exist yet) around the executable's bytes.
ToolResult<void> layOutBundle(const std::filesystem::path& resources, const std::filesystem::path& folder,
                              std::string_view executable, const ReleaseFacts& release);

// Release file names: plyx-desktop_<version>_linux-x86_64.tar.gz and plyx-desktop_<version>_amd64.deb.
std::string bundleArchiveName(std::string_view version);
std::string debPackageName(std::string_view version);

}  // namespace plyx::release
