#include "update/update_task.hpp"

#include "app/task_pool.hpp"
#include "update/download.hpp"
#include "update/install/install.hpp"
#include "update/install/staging.hpp"
#include "update/updater.hpp"
#include "update/update_log.hpp"

namespace plyx::update {

namespace {

// The steps after the checker is built; they need nothing of the shell.
void checkDownloadInstall(UpdateChecker& checker, const std::string& runningVersion, const UpdateLogSwitches& log);

}  // namespace

void runUpdateTask(const ShellHandle& shell, const UpdateLogSwitches& log) {
  // Without a marked bundle (or with the wrong identifier) nothing is checked, fetched or touched.
  auto checker = buildChecker(shell, UpdateCheckOptions{});
  if (!checker) return logUpdateFailure(log, "check", checker.error().message);
  checkDownloadInstall(*checker, shell.settings().package.version.toString(), log);
}

namespace {

void checkDownloadInstall(UpdateChecker& checker, const std::string& runningVersion, const UpdateLogSwitches& log) {
  // What an installation killed midway left beside the bundle goes first.
  if (!checker.bundlePath().empty()) sweepStagingLeftovers(checker.bundlePath(), checker.identifier());
  auto found = checker.check();
  if (!found) return logUpdateFailure(log, "check", found.error().message);
  if (!*found)
    return logUpdateOutcome(log, "no update: the endpoint offers no release newer than " + runningVersion);
  const UpdateInfo& info = **found;
  auto package = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!package) return logUpdateFailure(log, "download", package.error().message);
  auto installed = installPackageFile(InstallTarget{.bundlePath = info.bundle_path,
                                                    .identifier = info.identifier,
                                                    .signature = info.signature,
                                                    .kind = info.bundleKind},
                                      (*package)->file());
  if (!installed) return logUpdateFailure(log, "install", installed.error().message);
  logUpdateOutcome(log, "installed " + info.version + " in " + info.bundle_path.string() + "; it runs from the next start");
}

}  // namespace

void startUpdateTask(const ShellHandle& shell, UpdateLogSwitches log) {
  // The task holds the shell only while it builds its checker: a shell that
  // quits during a download is released by its own main thread, not here.
  TaskPool::shared().spawn([weak = WeakShellHandle(shell), log] {
    std::optional<UpdateResult<UpdateChecker>> checker;
    std::string runningVersion;
    if (const auto shell = weak.lock()) {
      checker = buildChecker(*shell, UpdateCheckOptions{});
      runningVersion = shell->settings().package.version.toString();
    }
    if (!checker) return;
    if (!*checker) return logUpdateFailure(log, "check", checker->error().message);
    checkDownloadInstall(**checker, runningVersion, log);
  });
}

}  // namespace plyx::update
