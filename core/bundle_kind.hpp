#pragma once
// The kind of package this executable was shipped in. A packaging step may
// patch the last three bytes of a 27-byte marker in the finished executable.

#include <string_view>

namespace plyx {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis, App };

struct BundleKindNames {
  std::string_view templateValue;  // the {{bundle_type}} value
  std::string_view installerName;  // used in the first platform key
};

// Reads a marker text: exactly "__SHELL_BUNDLE_TYPE_VAR_" and one of DEB, RPM,
// APP, MSI, NSS; anything else is App.
BundleKind bundleKindFromMarker(std::string_view marker);

// The kind this executable's marker says, read at run time.
BundleKind currentBundleKind();

BundleKindNames bundleKindNames(BundleKind kind);

}  // namespace plyx
