#pragma once
// The start-up update task: check, download and verify, install; silently.

#include "app/shell_handle.hpp"

namespace plyx::update {

// Starts the task on the task pool, detached, and returns at once. Every
// failure of every step is dropped: the next start tries again.
void startUpdateTask(const ShellHandle& shell);

// The task's steps, run on the calling thread (the pool runs this).
void runUpdateTask(const ShellHandle& shell);

}  // namespace plyx::update
