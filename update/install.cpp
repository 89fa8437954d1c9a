/*
 * Installs a verified package by unpacking it into one temporary folder and exchanging it with the
 * installed bundle, whose old copy goes to a second one. The mutex covers a whole installation,
 * while the swap gate covers only the swap itself, so the exit path waits for no more than that.
 * When the swap fails for lack of permission, the move is handed to the main thread as an
 * administrator command and the calling thread waits for its answer.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "update/admin_command.hpp"
#include "update/archive_extract.hpp"
#include "update/bundle_swap.hpp"
#include "update/install_folders.hpp"

// Handed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

std::mutex& installationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unexpected<UpdateError> ioFailure(int error) { return updateFailure(UpdateErrorKind::Io, std::strerror(error)); }

// The outcome of the administrator step travels back through this; a closure
// dropped without running answers failure when its last copy goes.
class OneShotAnswer {
 public:
  ~OneShotAnswer() { answer(false); }
  // Only the first answer counts: call_once makes later ones, the destructor's included, do
  // nothing, where a second set_value would throw.
  void answer(bool ok) {
    std::call_once(once_, [&] { promise_.set_value(ok); });
  }
  std::future<bool> future() { return promise_.get_future(); }

 private:
  std::once_flag once_;
  std::promise<bool> promise_;
};

// Must not be called on the main thread if `runOnMainThread` queues its closure: outcome.get()
// would then block the thread that has to run it.
bool moveIntoPlaceAsAdministrator(const InstallTarget& target, const fs::path& newBundle) {
  if (!target.runOnMainThread) return false;
  const std::vector<std::string> commandLine = adminCommandLine(adminShellCommand(target.bundlePath, newBundle));
  auto run = target.runAsAdministrator ? target.runAsAdministrator : runCommandAndWait;
  std::future<bool> outcome;
  {
    // The local reference ends with this block, before the wait below. Were it still held, a
    // closure dropped without running would never trigger the destructor's answer and get() would
    // block forever.
    auto answer = std::make_shared<OneShotAnswer>();
    outcome = answer->future();
    const bool posted = target.runOnMainThread([answer, run, commandLine] { answer->answer(run(commandLine)); });
    if (!posted) return false;
  }
  return outcome.get();
}

UpdateResult<void> swapIntoPlace(const InstallTarget& target, const fs::path& newBundle, const fs::path& backupFolder,
                                 OwnedFolder& backupOwner) {
  SwapGate& gate = installSwapGate();
  if (!gate.enter()) return updateFailure(UpdateErrorKind::Io, "The application is exiting");
  const auto swapped = swapBundle(newBundle, target.bundlePath, backupFolder / "current_app");
  // The gate is left before the administrator step. That step needs the main thread, so an exit
  // path waiting there for the gate would otherwise deadlock with it.
  gate.leave();
  if (swapped) return {};
  const SwapFailure failure = swapped.error();
  if (!failure.bundleInPlace) backupOwner.release();  // the old bundle survives only there now
  // Only these two errors mean missing rights, which an administrator command can supply; others
  // are reported as they are.
  if (failure.systemError == EACCES || failure.systemError == EPERM) {
    if (!moveIntoPlaceAsAdministrator(target, newBundle))
      return updateFailure(UpdateErrorKind::Io, std::string(kFailedToMoveIntoPlace));
    return {};
  }
  return ioFailure(failure.systemError);
}

}  // namespace

bool runCommandAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the call; the cast only fits the C signature.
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
  // A signal can interrupt the wait while the child still runs, so EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

UpdateResult<void> installPackage(const InstallTarget& target, std::span<const std::uint8_t> verifiedPackage) {
  std::lock_guard serialised(installationMutex());
  const fs::path root = installTemporaryRoot();
  auto backupFolder = makeTemporaryFolder(root, "shell_current_app");
  if (!backupFolder) return std::unexpected(backupFolder.error());
  // Locals go in reverse order, so both folder owners are destroyed while the installation lock is
  // still held.
  OwnedFolder backupOwner(*backupFolder);
  auto extractFolder = makeTemporaryFolder(root, "shell_updated_app");
  if (!extractFolder) return std::unexpected(extractFolder.error());
  OwnedFolder extractOwner(*extractFolder);

  if (auto extracted = extractPackage(verifiedPackage, *extractFolder); !extracted) return extracted;
  if (auto swapped = swapIntoPlace(target, *extractFolder, *backupFolder, backupOwner); !swapped) return swapped;

  // A fresh modification time tells the system the application changed; its outcome does not matter.
  runCommandAndWait({"touch", target.bundlePath.string()});
  return {};
}

// Once the gate is closed, enter() answers false and swapIntoPlace fails before touching the
// bundle.
void waitForInstallSwapToFinish() { installSwapGate().closeAndWait(); }

}  // namespace plyx::update
