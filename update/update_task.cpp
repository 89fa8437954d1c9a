#include "update/update_task.hpp"

#include "app/task_pool.hpp"
#include "update/download.hpp"
#include "update/install/install.hpp"
#include "update/install/staging.hpp"
#include "update/updater.hpp"
#include "update/update_log.hpp"

namespace plyx::update {

void runUpdateTask(const ShellHandle& shell, const UpdateLogSwitches& log) {
  // Without a marked bundle (or with the wrong identifier) nothing is checked, fetched or touched.
  auto checker = buildChecker(shell, UpdateCheckOptions{});
  if (!checker) return logUpdateFailure(log, "check", checker.error().message);
  // What an installation killed midway left beside the bundle goes first.
  if (!checker->bundlePath().empty()) sweepStagingLeftovers(checker->bundlePath());
  auto found = checker->check();
  if (!found) return logUpdateFailure(log, "check", found.error().message);
  if (!*found)
    return logUpdateOutcome(log, "no update: the endpoint offers no release newer than " +
                            shell.settings().package.version.toString());
  const UpdateInfo& info = **found;
  auto package = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!package) return logUpdateFailure(log, "download", package.error().message);
  auto installed = installPackageFile(InstallTarget{.bundlePath = info.bundle_path,
                                                    .identifier = info.identifier,
                                                    .runOnMainThread = info.mainThreadRunner,
                                                    .kind = info.bundleKind},
                                      (*package)->file());
  if (!installed) return logUpdateFailure(log, "install", installed.error().message);
  logUpdateOutcome(log, "installed " + info.version + " in " + info.bundle_path.string() + "; it runs from the next start");
}

void startUpdateTask(const ShellHandle& shell, UpdateLogSwitches log) {
  TaskPool::shared().spawn([shell, log] { runUpdateTask(shell, log); });
}

}  // namespace plyx::update
