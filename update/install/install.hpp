#pragma once
// Installing a verified update package in place of the installed bundle.
// The running process keeps its loaded code; the new bundle serves the next launch.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "update/install/install_target.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

inline constexpr std::string_view kFailedToMoveIntoPlace = "Failed to move the new app into place";
inline constexpr std::string_view kInstallationInProgress =
    "Another installation of this app is in progress; the installed app stays as it is";

// Installs the package in the format of the target's kind
// (update/install/package_format.hpp); a kind no format updates fails with
// the input/output error naming it. A bundle archive is unpacked into a
// hidden folder beside the bundle, checked to hold a bundle of the same app
// (marker and executable), flushed to disk and exchanged with the bundle;
// blocks the calling thread throughout.
// Installations run one at a time process-wide; a second caller waits. One
// in another process over the same bundle meanwhile fails at once. A
// folder that is no marked bundle of the identifier is never touched (the
// no-bundle-path error). When the user may not replace the bundle, the
// install helper does it with administrator rights from the package file
// itself (nothing unpacked here is handed over); the main thread never waits
// for it. On failure the installed bundle stays.
UpdateResult<void> installPackage(const InstallTarget& target, std::span<const std::uint8_t> verifiedPackage);

// The same, reading the package from a file piece by piece. For a deb the
// file is the verified .deb, installed with `dpkg -i` when the process runs as
// root, else by the install helper through pkexec.
UpdateResult<void> installPackageFile(const InstallTarget& target, const std::filesystem::path& verifiedPackage);

// For the process exit path: waits until a bundle swap in progress has ended
// and keeps later installations from starting one. Never waits for a download
// or an unpacking.
void waitForInstallSwapToFinish();

// Runs `argv` (its first element an absolute path, never searched in PATH)
// and waits; true when it exited with status 0.
bool runCommandAndWait(const std::vector<std::string>& argv);

}  // namespace plyx::update
