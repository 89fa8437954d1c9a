#pragma once
// The privileged install helper's work: it runs as root (through pkexec) and
// trusts nothing the user's side prepared. The package file is opened once
// and copied where only root can reach it, verified there with the public key
// compiled into the helper, and only that copy is unpacked (app kind) or
// handed to the package manager (deb kind).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_error.hpp"

namespace plyx::update {

// What is compiled into a helper: whose packages it installs and with what.
struct HelperSettings {
  std::string pubkeyBase64;  // the maker's minisign public key (the whole .pub file, base64)
  std::string identifier;    // the app identifier the bundle markers must name
  std::string debPackage;    // the .deb's Package field
  std::string debArchitecture;
  std::vector<std::string> dpkgCommand;  // absolute path first; `-i <file>` is appended
  std::string dpkgDeb;                   // absolute path of dpkg-deb, which reads the .deb's fields
};

// The helper's command line after its own name:
//   app <package.tar.gz> <signature base64>   replaces the bundle the helper lives in
//   deb <package.deb> <signature base64>      installs the .deb with the package manager
struct HelperRequest {
  std::string kind;
  std::filesystem::path package;
  std::string signatureBase64;
};
UpdateResult<HelperRequest> parseHelperArguments(const std::vector<std::string>& args);

// Replaces the bundle folder `bundle` (the folder holding the helper) with the
// package's bundle: staged in root-only folders beside it, owned and moded
// like the installed bundle before anyone else can open a file of it, then
// exchanged in one step. On failure the installed bundle stays.
UpdateResult<void> installBundleAsRoot(const HelperSettings& settings, const std::filesystem::path& bundle,
                                       const HelperRequest& request);

// Verifies the .deb, checks its Package and Architecture fields and runs the package manager on it.
UpdateResult<void> installDebAsRoot(const HelperSettings& settings, const HelperRequest& request);

// The helper's main: runs the request, writes one line naming the reason to
// standard error on failure; 0 on success, 1 on failure, 2 on a bad command line.
int runInstallHelper(const HelperSettings& settings, const std::vector<std::string>& args);

// The .deb fields this build's packages carry.
inline constexpr std::string_view ourDebPackage = "plyx-desktop";
inline constexpr std::string_view ourDebArchitecture = "amd64";

// The helper's file name inside the bundle.
inline constexpr std::string_view installHelperFileName = "plyx-install-helper";

}  // namespace plyx::update
