#include "update/update_task_start.hpp"

#include "update/update_task.hpp"

namespace plyx::update {

void StartGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool StartGate::waitOpen(std::chrono::milliseconds longest) {
  std::unique_lock lock(mutex_);
  return opened_.wait_for(lock, longest, [this] { return open_; });
}

void UpdateTaskStart::onReady(const ShellHandle& shell) {
  // The task waits on its own pool thread, which it holds for the whole download anyway.
  startUpdateTask(shell, log_, [gate = gate_, longest = longestWait_] { gate->waitOpen(longest); });
}

void UpdateTaskStart::onPageLoad(const std::string&, platform::PageLoadStage stage, const std::string&) {
  if (stage == platform::PageLoadStage::Finished) gate_->open();
}

}  // namespace plyx::update
