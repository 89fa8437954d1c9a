#include "update/update_task.hpp"

#include "app/task_pool.hpp"
#include "update/download.hpp"
#include "update/bundle/staging.hpp"
#include "update/install/install.hpp"
#include "update/updater.hpp"
#include "update/update_log.hpp"

namespace plyx::update {
namespace {

// What the task needs of the shell, taken while the shell is held.
struct TaskStart {
  UpdateResult<UpdateChecker> checker;
  std::string runningVersion;
};

TaskStart taskStart(const ShellHandle& shell) {
  // Without a marked bundle (or with the wrong identifier) nothing is checked, fetched or touched.
  return TaskStart{buildChecker(shell, UpdateCheckOptions{}), shell.settings().package.version.toString()};
}

// The steps after the checker is built; they need nothing of the shell.
void checkDownloadInstall(const TaskStart& start, const UpdateLogSwitches& log) {
  if (!start.checker) return logUpdateFailure(log, "check", start.checker.error().message);
  const UpdateChecker& checker = *start.checker;
  // What an installation killed midway left beside the bundle goes first.
  if (!checker.bundlePath().empty()) sweepStagingLeftovers(checker.bundlePath(), checker.identifier());
  auto found = checker.check();
  if (!found) return logUpdateFailure(log, "check", found.error().message);
  if (!*found)
    return logUpdateOutcome(log, "no update: the endpoint offers no release newer than " + start.runningVersion);
  const UpdateInfo& info = **found;
  auto package = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!package) return logUpdateFailure(log, "download", package.error().message);
  auto installed = installPackageFile(installTargetFor(info), (*package)->file());
  if (!installed) return logUpdateFailure(log, "install", installed.error().message);
  logUpdateOutcome(log, "installed " + info.version + " in " + info.bundle_path.string() + "; it runs from the next start");
}

}  // namespace

void runUpdateTask(const ShellHandle& shell, const UpdateLogSwitches& log) { checkDownloadInstall(taskStart(shell), log); }

void startUpdateTask(const ShellHandle& shell, UpdateLogSwitches log, std::function<void()> waitBeforeStart) {
  // The task holds the shell only while it builds its checker: a shell that
  // quits during a download is released by its own main thread, not here.
  TaskPool::shared().spawn([weak = WeakShellHandle(shell), log, waitBeforeStart = std::move(waitBeforeStart)] {
    if (waitBeforeStart) waitBeforeStart();
    std::optional<TaskStart> start;
    if (const auto shell = weak.lock()) start = taskStart(*shell);
    if (start) checkDownloadInstall(*start, log);
  });
}

}  // namespace plyx::update
