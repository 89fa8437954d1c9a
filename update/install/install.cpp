#include "update/install/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include "core/try.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/bundle/install_folders.hpp"
#include "update/bundle/staging.hpp"
#include "update/install/admin_command.hpp"
#include "update/install/bundle_swap.hpp"
#include "update/install/install_steps.hpp"
#include "update/install/package_format.hpp"

extern char** environ;

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

// The outcome of the administrator step travels back through this; a closure
// dropped without running answers failure when its last copy goes.
class OneShotAnswer {
 public:
  ~OneShotAnswer() { answer(false); }
  void answer(bool ok) {
    std::call_once(once_, [&] { promise_.set_value(ok); });
  }
  std::future<bool> future() { return promise_.get_future(); }

 private:
  std::once_flag once_;
  std::promise<bool> promise_;
};

bool moveIntoPlaceAsAdministrator(const InstallTarget& target, const fs::path& newBundle) {
  // Fresh names: the new bundle may already lie beside the installed one, under a staging name.
  return runAsAdministratorOnMainThread(
      target, adminCommandLine(adminShellCommand(target.bundlePath, newBundle, randomFolderSuffix())));
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

UpdateResult<void> moveAsAdministrator(const InstallTarget& target, const fs::path& newBundle) {
  if (!moveIntoPlaceAsAdministrator(target, newBundle))
    return updateFailure(UpdateErrorKind::Io, std::string(kFailedToMoveIntoPlace));
  return {};
}

UpdateResult<void> swapIntoPlace(const InstallTarget& target, const fs::path& newBundle, StagingFolder& backup) {
  SwapGate& gate = installSwapGate();
  if (!gate.enter()) return updateFailure(UpdateErrorKind::Io, "The application is exiting");
  const auto swapped = swapBundle(newBundle, target.bundlePath, backup.path() / "current_app");
  gate.leave();
  if (swapped) {
    // The exchange itself reaches the disk before the old bundle goes.
    return flushFolder(target.bundlePath.parent_path());
  }
  const SwapFailure failure = swapped.error();
  if (!failure.bundleInPlace) backup.release();  // the old bundle survives only there now
  if (isPermissionError(failure.systemError)) return moveAsAdministrator(target, newBundle);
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

UpdateResult<void> replaceBundleFolder(const InstallTarget& target, const Unpack& unpack) {
  std::lock_guard serialised(installationMutex());
  // Only a folder that says it is a bundle of this app is ever replaced.
  const auto installed = readBundleMarker(target.bundlePath);
  if (!installed || !isBundleOf(target.bundlePath, target.identifier, installed->executable)) return noBundlePath();
  // Other processes are kept out by a lock on the bundle's folder; a folder
  // that cannot be opened to lock is left to the steps below to report.
  const auto lock = InstallationLock::take(target.bundlePath.parent_path());
  if (!lock && lock.error() == EWOULDBLOCK) return updateFailure(UpdateErrorKind::Io, std::string(kInstallationInProgress));

  // Staged beside the bundle, on its own file system. A folder the user may
  // not write gets the package unpacked in the temporary folder; the
  // administrator step copies it over.
  fs::path root = target.bundlePath.parent_path();
  auto backup = StagingFolder::create(root, backupFolderPrefix);
  const bool besideBundle = backup || !isPermissionError(backup.error());
  if (!besideBundle) {
    root = installTemporaryRoot();
    backup = StagingFolder::create(root, backupFolderPrefix);
  }
  if (!backup) return systemIoFailure(backup.error());
  auto extracted = StagingFolder::create(root, extractFolderPrefix);
  if (!extracted) return systemIoFailure(extracted.error());

  PLYX_TRY(unpack(extracted->path()));
  if (!isBundleOf(extracted->path(), target.identifier, installed->executable))
    return updateFailure(UpdateErrorKind::Io, "The update package holds no bundle of " + target.identifier +
                                                  " with the executable " + installed->executable);

  if (besideBundle) {
    // Every unpacked byte is on disk before the bundle is exchanged.
    PLYX_TRY(flushFileSystemOf(extracted->path()));
    PLYX_TRY(swapIntoPlace(target, extracted->path(), *backup));
  } else {
    PLYX_TRY(moveAsAdministrator(target, extracted->path()));
  }

  // A fresh modification time tells the system the application changed; its outcome does not matter.
  runCommandAndWait({"touch", target.bundlePath.string()});
  return {};
}

std::mutex& installationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unexpected<UpdateError> systemIoFailure(int error) {
  return updateFailure(UpdateErrorKind::Io, std::strerror(error));
}

bool runAsAdministratorOnMainThread(const InstallTarget& target, const std::vector<std::string>& commandLine) {
  if (!target.runOnMainThread) return false;
  auto run = target.runAsAdministrator ? target.runAsAdministrator : runCommandAndWait;
  std::future<bool> outcome;
  {
    auto answer = std::make_shared<OneShotAnswer>();
    outcome = answer->future();
    const bool posted = target.runOnMainThread([answer, run, commandLine] { answer->answer(run(commandLine)); });
    if (!posted) return false;
  }
  return outcome.get();
}

bool runCommandAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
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
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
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
