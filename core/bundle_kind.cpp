#include "core/bundle_kind.hpp"

#include <cstddef>

// The marker the packaging step searches for and patches in the executable. It
// is volatile and has external linkage so the compiler keeps the bytes and
// reads them at run time instead of folding the initial value into the code.
extern "C" {
extern volatile const char plyxShellBundleTypeMarker[28];
volatile const char plyxShellBundleTypeMarker[28] = "__SHELL_BUNDLE_TYPE_VAR_UNK";
}

namespace plyx {
namespace {

constexpr std::string_view markerPrefix = "__SHELL_BUNDLE_TYPE_VAR_";
constexpr std::size_t markerLength = 27;

struct KindRow {
  std::string_view suffix;
  BundleKind kind;
  BundleKindNames names;
};

constexpr KindRow kindTable[] = {
    {"DEB", BundleKind::Deb, {"deb", "deb"}},
    {"RPM", BundleKind::Rpm, {"rpm", "rpm"}},
    {"APP", BundleKind::AppImage, {"appimage", "appimage"}},
    {"MSI", BundleKind::Msi, {"msi", "msi"}},
    {"NSS", BundleKind::Nsis, {"nsis", "nsis"}},
};
constexpr BundleKindNames appNames{"app", "app"};

}  // namespace

BundleKind bundleKindFromMarker(std::string_view marker) {
  if (marker.size() != markerLength || !marker.starts_with(markerPrefix)) return BundleKind::App;
  const std::string_view suffix = marker.substr(markerPrefix.size());
  for (const auto& row : kindTable)
    if (row.suffix == suffix) return row.kind;
  return BundleKind::App;
}

BundleKind currentBundleKind() {
  char copy[sizeof plyxShellBundleTypeMarker];
  std::size_t length = 0;
  // The patched text may be shorter (a NUL written early) or lack its NUL.
  for (; length < sizeof copy; ++length) {
    copy[length] = plyxShellBundleTypeMarker[length];
    if (copy[length] == '\0') break;
  }
  return bundleKindFromMarker(std::string_view(copy, length));
}

BundleKindNames bundleKindNames(BundleKind kind) {
  for (const auto& row : kindTable)
    if (row.kind == kind) return row.names;
  return appNames;
}

}  // namespace plyx
