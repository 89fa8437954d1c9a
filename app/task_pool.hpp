#pragma once
// The asynchronous task pool: page commands' long work and the update task.
// It grows a worker whenever every worker is busy (up to a cap), so tasks that
// wait on the network for long do not hold up short ones. Nobody waits for it
// at exit: the process ends while tasks run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace plyx {

class TaskPool {
 public:
  // The process-wide pool, created on first use and never destroyed.
  static TaskPool& shared();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a worker thread, detached.
  void spawn(std::function<void()> task);

  std::size_t workerCount() const;

 private:
  // Workers hold the pool for ever, so a pool is never destroyed: see shared().
  explicit TaskPool(std::size_t maxWorkers);
  void work();

  const std::size_t maxWorkers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace plyx
