// A gzip-compressed tar whose one top folder is the new bundle: unpacked
// beside the installed bundle and swapped in.

#include "update/install/archive_extract.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"

namespace plyx::update {
namespace {

UpdateResult<void> installFile(const InstallTarget& target, const std::filesystem::path& package) {
  return replaceBundleFolder(target, [&](const std::filesystem::path& folder) { return extractPackageFile(package, folder); });
}

UpdateResult<void> installBytes(const InstallTarget& target, std::span<const std::uint8_t> package) {
  return replaceBundleFolder(target, [&](const std::filesystem::path& folder) { return extractPackage(package, folder); });
}

}  // namespace

extern const PackageFormat bundleArchiveFormat{BundleKind::App, true, installFile, installBytes};

}  // namespace plyx::update
