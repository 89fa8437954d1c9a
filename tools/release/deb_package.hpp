#pragma once
// The .deb form: the bundle folder under /usr/lib/plyx-desktop with its
// executable's bundle-kind marker set to DEB (so its updates come as .deb
// files), a launcher link in /usr/bin, the desktop files, copyright,
// changelog and manual page under /usr/share; Depends computed from the
// executable's shared libraries (dpkg-shlibdeps) plus the programs the shell
// runs; md5sums; no maintainer scripts. Built with dpkg-deb.

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/release/bundle_layout.hpp"
#include "tools/release/tool_error.hpp"

namespace plyx::release {

inline constexpr std::string_view kDebBundleFolder = "usr/lib/plyx-desktop";
inline constexpr std::string_view kDebArchitecture = "amd64";

// The Debian form of a semantic version, with the package revision 1 (each
// release is a new upstream version): a pre-release sorts before its release
// ("1.0.0~rc.1-1" < "1.0.0-1").
std::string debianVersion(std::string_view semanticVersion);

struct DebRequest {
  std::filesystem::path resources;  // the packaging files
  std::string_view executable;      // the build's executable, unpatched
  ReleaseFacts release;
  std::filesystem::path debPath;
};

ToolResult<void> buildDeb(const DebRequest& request);

}  // namespace plyx::release
