#pragma once
// The .deb form: the bundle folder under /usr/lib/plyx-desktop with its
// executable's bundle-kind marker set to DEB (so its updates come as .deb
// files), a launcher link in /usr/bin and the desktop files under /usr/share.
// Built with dpkg-deb.

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

inline constexpr std::string_view kDebBundleFolder = "usr/lib/plyx-desktop";

// The Debian form of a semantic version: a pre-release sorts before its release ("1.0.0~rc.1").
std::string debianVersion(std::string_view semanticVersion);

ToolResult<void> buildDeb(const std::filesystem::path& resources, std::string_view executable,
                          std::string_view version, std::string_view date, const std::filesystem::path& debPath);

}  // namespace plyx::release
