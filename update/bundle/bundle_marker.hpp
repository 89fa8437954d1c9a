#pragma once
// The file that makes a folder an installed bundle of this app. On Linux the
// folder holding the executable is often shared (~/.local/bin, /usr/bin, a
// build folder), so only a folder that names itself a bundle of our identifier
// is ever swapped. The release tool writes the marker; the updater reads it.

#include <filesystem>
#include <string>
#include <string_view>

#include "update/update_error.hpp"

namespace plyx::update {

// The marker's file name, directly inside the bundle folder.
inline constexpr std::string_view bundleMarkerFileName = "plyx-bundle.json";

// Its content: one JSON object {"identifier": ..., "executable": ..., "version": ...}.
// The executable is a plain file name directly inside the bundle folder.
struct BundleMarker {
  std::string identifier;
  std::string executable;
  std::string version;
  bool operator==(const BundleMarker&) const = default;
};

// The marker's text, keys in the order above, ending in a line break.
std::string bundleMarkerText(const BundleMarker& marker);

// Parses a marker text. Fails (ManifestStructure) on anything but an object
// with the three string members, an executable that is not a plain file name,
// or a text over 64 KiB.
UpdateResult<BundleMarker> parseBundleMarker(std::string_view text);

// Reads `<folder>/plyx-bundle.json`. A missing or unreadable file is an Io error.
UpdateResult<BundleMarker> readBundleMarker(const std::filesystem::path& folder);

// Writes the marker into `folder` (replacing one that is there).
UpdateResult<void> writeBundleMarker(const std::filesystem::path& folder, const BundleMarker& marker);

// True when `folder` holds a marker naming `identifier` and an executable file of
// that name; `executableName`, when not empty, must also match the marker's.
bool isBundleOf(const std::filesystem::path& folder, std::string_view identifier,
                std::string_view executableName = {});

}  // namespace plyx::update
