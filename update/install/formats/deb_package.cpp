// A .deb for an installation the package manager owns: `dpkg -i` when the
// process runs as root, else the install helper through pkexec.

#include <unistd.h>

#include "core/try.hpp"
#include "update/install/install.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;

UpdateResult<void> installDebFile(const InstallTarget& target, const fs::path& deb) {
  std::lock_guard serialised(installationMutex());
  std::vector<std::string> commandLine = target.dpkgCommand;
  commandLine.insert(commandLine.end(), {"-i", deb.string()});
  const bool installed = ::geteuid() == 0 ? runCommandAndWait(commandLine) : runInstallHelper(target, "deb", deb);
  if (!installed) return updateFailure(UpdateErrorKind::Io, "The package manager could not install the update package");
  return {};
}

UpdateResult<void> installDebBytes(const InstallTarget& target, std::span<const std::uint8_t> package) {
  PackageCopy copy;
  const fs::path deb = PLYX_TRY(copy.write(package));
  return installDebFile(target, deb);
}

}  // namespace

extern const PackageFormat debPackageFormat{BundleKind::Deb, false, installDebFile, installDebBytes};

}  // namespace plyx::update
