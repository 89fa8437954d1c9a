#pragma once
// What an installation replaces and how it reaches the main thread, and the
// one way to build it from the release a check found.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bundle_kind.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

struct InstallTarget {
  // The installed bundle: the folder holding the executable and the bundle marker.
  std::filesystem::path bundlePath;
  // The app identifier that the installed bundle's and the package's markers must name.
  std::string identifier;
  // Posts a closure to the main thread; false when it could not be posted.
  std::function<bool(std::function<void()>)> runOnMainThread;
  // Runs a command line with administrator rights and says whether it succeeded;
  // called on the main thread. Empty: run it as it is (pkexec shows the dialog).
  std::function<bool(const std::vector<std::string>&)> runAsAdministrator;
  // How the running executable was shipped: it picks the package format
  // (update/install/package_format.hpp).
  BundleKind kind = BundleKind::App;
  // The package manager's command; tests point it at a private root.
  std::vector<std::string> dpkgCommand = {"dpkg"};
};

// The target that installing `info`'s package replaces.
InstallTarget installTargetFor(const UpdateInfo& info);

}  // namespace plyx::update
