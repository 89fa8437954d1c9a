/*
 * Finds the package format for an installation kind by a linear search through a fixed table, and
 * turns a miss into an input/output error that names the kind.
 */
#include "update/install/package_format.hpp"

#include <array>
#include <string>

namespace plyx::update {

extern const PackageFormat bundleArchiveFormat;  // formats/bundle_archive.cpp
extern const PackageFormat debPackageFormat;     // formats/deb_package.cpp

namespace {

// Holds addresses, not copies, so the table doesn't depend on the formats in other source files
// being initialised first.
const std::array formats = {&bundleArchiveFormat, &debPackageFormat};

}  // namespace

UpdateResult<const PackageFormat*> packageFormatFor(BundleKind kind) {
  for (const PackageFormat* format : formats)
    if (format->kind == kind) return format;
  return updateFailure(UpdateErrorKind::Io, "Updating an installation of kind " +
                                                std::string(bundleKindNames(kind).templateValue) +
                                                " is not supported on this system");
}

}  // namespace plyx::update
