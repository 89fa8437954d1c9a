#include "update/update_task.hpp"

#include "app/task_pool.hpp"
#include "update/download.hpp"
#include "update/install.hpp"
#include "update/update_component.hpp"

namespace plyx::update {

void runUpdateTask(const ShellHandle& shell) {
  auto checker = buildChecker(shell, UpdateCheckOptions{});
  if (!checker) return;
  auto found = checker->check();
  if (!found || !*found) return;
  const UpdateInfo& info = **found;
  auto package = downloadPackage(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!package) return;
  (void)installPackage(InstallTarget{.bundlePath = info.bundle_path, .runOnMainThread = info.mainThreadRunner},
                       *package);
}

void startUpdateTask(const ShellHandle& shell) {
  TaskPool::shared().spawn([shell] { runUpdateTask(shell); });
}

}  // namespace plyx::update
