// A gzip-compressed tar whose one top folder is the new bundle: unpacked
// beside the installed bundle and swapped in.

#include "update/install/archive_extract.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;

UpdateResult<void> installBundleFile(const InstallTarget& target, const fs::path& package) {
  return replaceBundleFolder(
      target, [&](const fs::path& folder) { return extractPackageFile(package, folder); },
      [&]() -> UpdateResult<fs::path> { return package; });
}

UpdateResult<void> installBundleBytes(const InstallTarget& target, std::span<const std::uint8_t> package) {
  PackageCopy copy;
  return replaceBundleFolder(
      target, [&](const fs::path& folder) { return extractPackage(package, folder); },
      [&] { return copy.write(package); });
}

}  // namespace

extern const PackageFormat bundleArchiveFormat{BundleKind::App, true, installBundleFile, installBundleBytes};

}  // namespace plyx::update
