/*
 * Runs queued tasks on detached worker threads, started on demand up to a cap; spawning and
 * working share the queue and both counters under one mutex.
 */
#include "app/task_pool.hpp"

#include <thread>

namespace plyx {

TaskPool& TaskPool::shared() {
  // Leaked on purpose: destroying it at exit would wait for running tasks.
  static TaskPool* pool = new TaskPool(64);
  return *pool;
}

TaskPool::TaskPool(std::size_t maxWorkers) : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers) {}

void TaskPool::spawn(std::function<void()> task) {
  bool grow = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A woken worker still counts as idle until it relocks, so idle workers are weighed against
    // queued tasks: with one idle, a second quick spawn sees 1 < 2 and starts a thread.
    if (idle_ < queue_.size() && workers_ < maxWorkers_) {
      ++workers_;
      grow = true;
    }
  }
  if (grow) {
    std::thread([this] { work(); }).detach();
  } else {
    wake_.notify_one();
  }
}

std::size_t TaskPool::workerCount() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return !queue_.empty(); });
    --idle_;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace plyx
