// A .deb for an installation the package manager owns: `dpkg -i`, as root
// directly, otherwise through pkexec on the main thread.

#include <unistd.h>

#include <fstream>

#include "update/bundle/install_folders.hpp"
#include "update/bundle/staging.hpp"
#include "update/install/install.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;

UpdateResult<void> installFile(const InstallTarget& target, const fs::path& deb) {
  std::lock_guard serialised(installationMutex());
  std::vector<std::string> commandLine = target.dpkgCommand;
  commandLine.insert(commandLine.end(), {"-i", deb.string()});
  const bool installed = ::geteuid() == 0 ? runCommandAndWait(commandLine) : [&] {
    commandLine.insert(commandLine.begin(), "pkexec");
    return runAsAdministratorOnMainThread(target, commandLine);
  }();
  if (!installed) return updateFailure(UpdateErrorKind::Io, "The package manager could not install the update package");
  return {};
}

UpdateResult<void> installBytes(const InstallTarget& target, std::span<const std::uint8_t> package) {
  auto folder = StagingFolder::create(installTemporaryRoot(), extractFolderPrefix);
  if (!folder) return systemIoFailure(folder.error());
  const fs::path deb = folder->path() / "package.deb";
  std::ofstream out(deb, std::ios::binary);
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  out.close();
  if (!out) return systemIoFailure(EIO);
  return installFile(target, deb);
}

}  // namespace

extern const PackageFormat debPackageFormat{BundleKind::Deb, false, installFile, installBytes};

}  // namespace plyx::update
