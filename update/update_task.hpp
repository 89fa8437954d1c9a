#pragma once
// The start-up update task: check, download and verify, install; silently.

#include <functional>

#include "app/shell_handle.hpp"
#include "update/update_log.hpp"

namespace plyx::update {

// Starts the task on the task pool, detached, and returns at once. Every
// failure of every step is dropped: the next start tries again.
// `log` says which steps are reported on standard error (none by default).
// `waitBeforeStart`, when given, runs on the task's thread before anything else.
void startUpdateTask(const ShellHandle& shell, UpdateLogSwitches log = {},
                     std::function<void()> waitBeforeStart = nullptr);

// The task's steps, run on the calling thread (the pool runs this).
void runUpdateTask(const ShellHandle& shell, const UpdateLogSwitches& log = {});

}  // namespace plyx::update
