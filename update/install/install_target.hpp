#pragma once
// What an installation replaces and how it reaches the main thread, and the
// one way to build it from the release a check found.

#include <filesystem>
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
  // The package's signature (base64, as the manifest carries it): the
  // administrator path's helper verifies the package again by itself.
  std::string signature;
  // The administrator path runs `<launcher> <helper> app|deb <package> <signature>`
  // on the installing thread; tests point the launcher at a stand-in.
  std::filesystem::path administratorLauncher = "/usr/bin/pkexec";
  // Empty: the helper inside the bundle (for a deb, inside the deb's bundle folder).
  std::filesystem::path installHelper;
  // How the running executable was shipped: it picks the package format
  // (update/install/package_format.hpp).
  BundleKind kind = BundleKind::App;
  // The package manager's command; tests point it at a private root.
  std::vector<std::string> dpkgCommand = {"/usr/bin/dpkg"};
};

// The target that installing `info`'s package replaces.
InstallTarget installTargetFor(const UpdateInfo& info);

}  // namespace plyx::update
