#pragma once
// Installing a verified update package in place of the installed bundle.
// The running process keeps its loaded code; the new bundle serves the next launch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "update/update_error.hpp"

namespace plyx::update {

inline constexpr std::string_view kFailedToMoveIntoPlace = "Failed to move the new app into place";

struct InstallTarget {
  // The installed bundle: the folder holding the executable.
  std::filesystem::path bundlePath;
  // Posts a closure to the main thread; false when it could not be posted.
  std::function<bool(std::function<void()>)> runOnMainThread;
  // Runs a command line with administrator rights and says whether it succeeded;
  // called on the main thread. Empty: run it as it is (pkexec shows the dialog).
  std::function<bool(const std::vector<std::string>&)> runAsAdministrator;
};

// Unpacks the package into a temporary folder and swaps it in for the bundle;
// blocks the calling thread throughout (on the administrator path also until
// the main thread has run the command). Installations run one at a time
// process-wide; a second caller waits. On failure the installed bundle stays.
UpdateResult<void> installPackage(const InstallTarget& target, std::span<const std::uint8_t> verifiedPackage);

// For the process exit path: waits until a bundle swap in progress has ended
// and keeps later installations from starting one. Never waits for a download
// or an unpacking.
void waitForInstallSwapToFinish();

// Runs `argv` (searched in PATH) and waits; true when it exited with status 0.
bool runCommandAndWait(const std::vector<std::string>& argv);

}  // namespace plyx::update
