#pragma once
// When the start-up update task begins: after the first page the shell shows
// has loaded, so its first HTTPS request (loading the system's CA bundle alone
// is tens of milliseconds of CPU) does not compete with the engine's own start
// on a small machine; at the latest a few seconds after the window is ready,
// for a page that never finishes loading.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/component.hpp"
#include "update/update_log.hpp"

namespace plyx::update {

// Opened once; waiting on it ends when it opens or when the time is up.
class StartGate {
 public:
  void open();
  // True when it was opened, false when the time ran out.
  bool waitOpen(std::chrono::milliseconds longest);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class UpdateTaskStart final : public Component {
 public:
  static constexpr std::chrono::milliseconds defaultLongestWait{3000};

  explicit UpdateTaskStart(UpdateLogSwitches log, std::chrono::milliseconds longestWait = defaultLongestWait)
      : log_(log), longestWait_(longestWait) {}

  std::string name() const override { return "update-task-start"; }
  void onReady(const ShellHandle& shell) override;
  void onPageLoad(const std::string& webviewLabel, platform::PageLoadStage stage, const std::string& url) override;

 private:
  UpdateLogSwitches log_;
  std::chrono::milliseconds longestWait_;
  std::shared_ptr<StartGate> gate_ = std::make_shared<StartGate>();
};

}  // namespace plyx::update
