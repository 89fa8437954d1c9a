#include "update/install/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/try.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/bundle/install_folders.hpp"
#include "update/bundle/staging.hpp"
#include "update/install/bundle_swap.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"
#include "update/install_helper/privileged_install.hpp"

extern char** environ;

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

fs::path installHelperOf(const InstallTarget& target) {
  if (!target.installHelper.empty()) return target.installHelper;
  if (target.kind == BundleKind::Deb) return fs::path("/usr/lib/plyx-desktop") / installHelperFileName;
  return target.bundlePath / installHelperFileName;
}

UpdateResult<void> installAsAdministrator(const InstallTarget& target, const PackageFile& packageFile) {
  const fs::path package = PLYX_TRY(packageFile());
  if (!runInstallHelper(target, "app", package))
    return updateFailure(UpdateErrorKind::Io, std::string(kFailedToMoveIntoPlace));
  return {};
}

// True when the bundle was exchanged; false when the system refused this
// account the rename (the administrator path's turn).
UpdateResult<bool> swapIntoPlace(const InstallTarget& target, const fs::path& newBundle, StagingFolder& backup) {
  SwapGate& gate = installSwapGate();
  if (!gate.enter()) return updateFailure(UpdateErrorKind::Io, "The application is exiting");
  const auto swapped = swapBundle(newBundle, target.bundlePath, backup.path() / "current_app");
  gate.leave();
  if (swapped) {
    // The exchange itself reaches the disk before the old bundle goes.
    PLYX_TRY(flushFolder(target.bundlePath.parent_path()));
    return true;
  }
  const SwapFailure failure = swapped.error();
  if (!failure.bundleInPlace) backup.release();  // the old bundle survives only there now
  if (failure.bundleInPlace && isPermissionError(failure.systemError)) return false;
  return systemIoFailure(failure.systemError);
}

// Nothing thrown below (an allocation that failed, a hook that threw) leaves as an exception.
UpdateResult<void> guarded(const std::function<UpdateResult<void>()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return updateFailure(UpdateErrorKind::Io, std::strerror(ENOMEM));
  } catch (const std::exception& e) {
    return updateFailure(UpdateErrorKind::Io, e.what());
  } catch (...) {
    return updateFailure(UpdateErrorKind::Io, "The installation failed");
  }
}

}  // namespace

std::mutex& installationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unexpected<UpdateError> systemIoFailure(int error) {
  return updateFailure(UpdateErrorKind::Io, std::strerror(error));
}

bool runInstallHelper(const InstallTarget& target, std::string_view kind, const fs::path& package) {
  return runCommandAndWait({target.administratorLauncher.string(), installHelperOf(target).string(), std::string(kind),
                            fs::absolute(package).string(), target.signature});
}

UpdateResult<fs::path> PackageCopy::write(std::span<const std::uint8_t> bytes) {
  auto folder = StagingFolder::create(installTemporaryRoot(), extractFolderPrefix);
  if (!folder) return systemIoFailure(folder.error());
  const fs::path file = folder->path() / "package";
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return systemIoFailure(EIO);
  // The helper, run as root, reads it through this user-only folder.
  folder_.emplace(std::move(*folder));
  return file;
}

UpdateResult<void> replaceBundleFolder(const InstallTarget& target, const Unpack& unpack, const PackageFile& packageFile) {
  std::lock_guard serialised(installationMutex());
  // Only a folder that says it is a bundle of this app is ever replaced.
  const auto installed = readBundleMarker(target.bundlePath);
  if (!installed || !isBundleOf(target.bundlePath, target.identifier, installed->executable)) return noBundlePath();
  // Other processes are kept out by a lock beside the bundle that only this
  // account can take; where it may not write, the install helper takes root's.
  auto lock = InstallationLock::take(target.bundlePath);
  if (!lock && lock.error() == EWOULDBLOCK) return updateFailure(UpdateErrorKind::Io, std::string(kInstallationInProgress));
  if (!lock && lock.error() != EACCES)
    return updateFailure(UpdateErrorKind::Io, "The installation lock " + installationLockPath(target.bundlePath).string() +
                                                  " is not this account's own (" + std::strerror(lock.error()) +
                                                  "); the installed app stays as it is");

  // Staged beside the bundle, on its own file system. A folder the user may
  // not write is left to the install helper, which unpacks the package itself.
  const fs::path root = target.bundlePath.parent_path();
  auto backup = StagingFolder::create(root, backupFolderPrefix, target.identifier);
  if (!backup && isPermissionError(backup.error())) return installAsAdministrator(target, packageFile);
  if (!backup) return systemIoFailure(backup.error());
  auto extracted = StagingFolder::create(root, extractFolderPrefix, target.identifier);
  if (!extracted) return systemIoFailure(extracted.error());

  PLYX_TRY(unpack(extracted->path()));
  if (!isBundleOf(extracted->path(), target.identifier, installed->executable))
    return updateFailure(UpdateErrorKind::Io, "The update package holds no bundle of " + target.identifier +
                                                  " with the executable " + installed->executable);

  // The owner tag is the staging folder's, not the bundle's.
  if (::unlink((extracted->path() / stagingOwnerFileName).c_str()) != 0 && errno != ENOENT) return systemIoFailure(errno);
  // Every unpacked byte is on disk before the bundle is exchanged.
  PLYX_TRY(flushFileSystemOf(extracted->path()));
  if (!PLYX_TRY(swapIntoPlace(target, extracted->path(), *backup))) {
    // The helper takes the lock itself (root accepts the one this account made in its own folder).
    extracted = std::unexpected(0);
    backup = std::unexpected(0);
    lock = std::unexpected(0);
    return installAsAdministrator(target, packageFile);
  }

  // A fresh modification time tells the system the application changed; its outcome does not matter.
  ::utimensat(AT_FDCWD, target.bundlePath.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return {};
}

bool runCommandAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || !fs::path(argv[0]).is_absolute()) return false;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The command's own messages are not the shell's to show.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

UpdateResult<void> installPackage(const InstallTarget& target, std::span<const std::uint8_t> verifiedPackage) {
  return guarded([&]() -> UpdateResult<void> {
    return PLYX_TRY(packageFormatFor(target.kind))->installBytes(target, verifiedPackage);
  });
}

UpdateResult<void> installPackageFile(const InstallTarget& target, const fs::path& verifiedPackage) {
  return guarded([&]() -> UpdateResult<void> {
    return PLYX_TRY(packageFormatFor(target.kind))->installFile(target, verifiedPackage);
  });
}

void waitForInstallSwapToFinish() { installSwapGate().closeAndWait(); }

}  // namespace plyx::update
