#pragma once
// The package formats the updater installs, one per kind of installation. A
// format is one file in update/install/formats/ and one line in the table of
// package_format.cpp; the check and the installation both ask this table.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/bundle_kind.hpp"
#include "update/install/install_target.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

struct PackageFormat {
  BundleKind kind;  // the installations it updates
  // Whether such an installation is a marked bundle folder that the update
  // replaces (a deb is not: the package manager owns its files).
  bool replacesBundleFolder;
  // Install a verified package held in a file, or in memory; both block the calling thread.
  UpdateResult<void> (*installFile)(const InstallTarget& target, const std::filesystem::path& verifiedPackage);
  UpdateResult<void> (*installBytes)(const InstallTarget& target, std::span<const std::uint8_t> verifiedPackage);
};

// The format that updates installations of `kind`; for a kind this system
// cannot update (rpm, AppImage, ...), the input/output error saying so.
UpdateResult<const PackageFormat*> packageFormatFor(BundleKind kind);

}  // namespace plyx::update
