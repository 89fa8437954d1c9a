/*
 * Runs posted tasks one at a time on the thread that called run(), sleeping on a condition
 * variable while the queue is empty. One mutex guards the queue and the state flags. stop() ends
 * the loop before the next task, and whatever is still queued is dropped.
 */
#include "app/platform/headless/headless_platform.hpp"

namespace plyx::platform::headless {

Result<int> HeadlessEventLoop::run(AppCallbacks callbacks) {
  {
    std::lock_guard lock(mutex_);
    if (running_ || ended_) return fail("the event loop runs only once");
    running_ = true;
    loopThread_ = std::this_thread::get_id();
    callbacks_ = std::move(callbacks);
    // The first turn is the ready event, before anything posted meanwhile.
    queue_.push_front([this] {
      if (callbacks_.ready) callbacks_.ready();
    });
  }
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return !queue_.empty() || stopCode_; });
    if (stopCode_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Run unlocked, because the task may itself call post() or stop(), which take the same mutex.
    task();
    lock.lock();
  }
  ended_ = true;
  running_ = false;
  // Tasks that never ran are dropped outside the lock: they may own windows.
  auto dropped = std::move(queue_);
  const int code = *stopCode_;
  lock.unlock();
  dropped.clear();
  return code;
}

bool HeadlessEventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool HeadlessEventLoop::runOrPost(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // Runs at once only on the loop thread with nothing queued, so that no earlier task is
    // overtaken.
    if (!running_ || stopCode_ || !queue_.empty() || std::this_thread::get_id() != loopThread_) {
      queue_.push_back(std::move(task));
      wake_.notify_one();
      return true;
    }
  }
  task();
  return true;
}

void HeadlessEventLoop::stop(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    // The first code wins: stop(1) followed by stop(2) makes run() return 1.
    if (!stopCode_) stopCode_ = exitCode;
  }
  wake_.notify_one();
}

bool HeadlessEventLoop::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace plyx::platform::headless
