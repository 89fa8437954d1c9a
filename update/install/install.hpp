#pragma once
// Installing a verified update package in place of the installed bundle.
// The running process keeps its loaded code; the new bundle serves the next launch.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/bundle_kind.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

inline constexpr std::string_view kFailedToMoveIntoPlace = "Failed to move the new app into place";
inline constexpr std::string_view kInstallationInProgress =
    "Another installation of this app is in progress; the installed app stays as it is";

struct InstallTarget {
  // The installed bundle: the folder holding the executable and the bundle marker.
  std::filesystem::path bundlePath;
  // The app identifier that the installed bundle's and the package's markers must name.
  std::string identifier;
  // The package's signature (base64, as the manifest carries it): the
  // administrator path's helper verifies the package again by itself.
  std::string signature;
  // The administrator path runs `<launcher> <helper> app|deb <package> <signature>`
  // on the installing thread; tests point the launcher at a stand-in.
  std::filesystem::path administratorLauncher = "/usr/bin/pkexec";
  // Empty: the helper inside the bundle (for a deb, inside the deb's bundle folder).
  std::filesystem::path installHelper;
  // How the running executable was shipped: a deb is updated by the package
  // manager from a .deb; rpm and AppImage installations cannot be updated.
  BundleKind kind = BundleKind::App;
  // The package manager's command; tests point it at a private root.
  std::vector<std::string> dpkgCommand = {"/usr/bin/dpkg"};
};

// Unpacks the package into a hidden folder beside the bundle, checks that it
// holds a bundle of the same app (marker and executable), flushes it to disk
// and exchanges it with the bundle; blocks the calling thread throughout (on
// the administrator path also until the main thread has run the command).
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
