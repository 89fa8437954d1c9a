#pragma once
// The steps the package formats (update/install/formats/) share: installing
// one at a time, running the install helper with administrator rights, and
// replacing a marked bundle folder with one unpacked beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "update/bundle/staging.hpp"
#include "update/install/install_target.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

// Held for the length of an installation: they run one at a time process-wide.
std::mutex& installationMutex();

// The system error's text as the input/output error.
std::unexpected<UpdateError> systemIoFailure(int error);

// The install helper with administrator rights, on this (the installing)
// thread: the main thread goes on painting while the authorisation dialog is
// open. The helper trusts nothing of ours but the package file's name.
bool runInstallHelper(const InstallTarget& target, std::string_view kind, const std::filesystem::path& package);

// The package as a file, for the helper to read.
using PackageFile = std::function<UpdateResult<std::filesystem::path>()>;

// A package that came as bytes, written to a file in a private folder of the
// temporary folder; the folder goes with this object.
class PackageCopy {
 public:
  UpdateResult<std::filesystem::path> write(std::span<const std::uint8_t> bytes);

 private:
  std::optional<StagingFolder> folder_;
};

// Fills the given empty folder with the new bundle.
using Unpack = std::function<UpdateResult<void>(const std::filesystem::path& folder)>;

// Replaces the target's marked bundle folder with what `unpack` puts in a
// staging folder beside it, after checking that it holds a bundle of the same
// app; a folder the user may not write is left to the install helper, which
// reads `packageFile` itself. Serialised by installationMutex().
UpdateResult<void> replaceBundleFolder(const InstallTarget& target, const Unpack& unpack, const PackageFile& packageFile);

}  // namespace plyx::update
