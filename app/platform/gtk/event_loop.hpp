/*
 * Declares an event loop that runs once, with run() holding its thread until stop(); mutex_ guards
 * every field declared after it.
 */
#pragma once
// The GTK main loop as the shell's event loop.

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/platform/gtk/shared_state.hpp"
#include "app/platform/platform.hpp"

namespace plyx::gtk {

class GtkEventLoop final : public platform::EventLoop {
 public:
  explicit GtkEventLoop(std::shared_ptr<SharedState> shared);
  ~GtkEventLoop() override;

  Result<int> run(platform::AppCallbacks callbacks) override;
  bool post(std::function<void()> task) override;
  bool runOrPost(std::function<void()> task) override;
  void stop(int exitCode) override;

 private:
  enum class Phase { NotStarted, Running, Ended };
  static gboolean firstTurn(gpointer self);
  static gboolean drain(gpointer self);
  static gboolean quit(gpointer self);
  static gboolean onSignal(gpointer self);
  // The caller must hold mutex_, which is not recursive.
  void scheduleDrainLocked();

  std::shared_ptr<SharedState> shared_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  Phase phase_ = Phase::NotStarted;
  // Set from scheduling a drain until that drain takes the queue, so a burst of posts shares one
  // idle callback.
  bool drainScheduled_ = false;
  std::size_t batchLeft_ = 0;  // tasks of the running drain not yet run
  bool stopRequested_ = false;
  int exitCode_ = 0;
};

}  // namespace plyx::gtk
