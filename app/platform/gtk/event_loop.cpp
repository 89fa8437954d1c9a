/*
 * Runs the GTK main loop and feeds it tasks from a mutex-guarded queue. Idle callbacks take the
 * queue in batches, and tasks run with the mutex released, so they may post or stop themselves.
 * Posts are kept before run(), accepted while it runs and refused once the loop has ended.
 */
#include "app/platform/gtk/event_loop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace plyx::gtk {

GtkEventLoop::GtkEventLoop(std::shared_ptr<SharedState> shared) : shared_(std::move(shared)) {}

GtkEventLoop::~GtkEventLoop() {
  std::lock_guard lock(mutex_);
  phase_ = Phase::Ended;
  queue_.clear();
}

Result<int> GtkEventLoop::run(platform::AppCallbacks callbacks) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::NotStarted) return fail("the event loop has already run");
    phase_ = Phase::Running;
    // The first turn delivers `ready` and then the tasks posted before the loop ran,
    // so no separate drain may overtake it.
    drainScheduled_ = true;
  }
  shared_->callbacks = std::move(callbacks);

  // Log-out and Ctrl+C take the same path as Quit.
  const guint term = g_unix_signal_add(SIGTERM, &GtkEventLoop::onSignal, this);
  const guint interrupt = g_unix_signal_add(SIGINT, &GtkEventLoop::onSignal, this);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkEventLoop::firstTurn, this, nullptr);

  bool stopBeforeStart;
  {
    std::lock_guard lock(mutex_);
    // A stop() made before run() set the flag but queued no quit, so gtk_main() would have nothing
    // to end it.
    stopBeforeStart = stopRequested_;
  }
  if (!stopBeforeStart) gtk_main();

  g_source_remove(term);
  g_source_remove(interrupt);
  std::deque<std::function<void()>> dropped;
  int code;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Ended;
    dropped.swap(queue_);
    code = exitCode_;
  }
  return code;  // `dropped` dies here, on the main thread, outside the lock
}

gboolean GtkEventLoop::firstTurn(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  // drainScheduled_ is still set here, so a task that ready() hands to runOrPost() queues behind
  // the earlier posts.
  if (auto& ready = self->shared_->callbacks.ready) ready();
  return drain(data);
}

gboolean GtkEventLoop::drain(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  // Run only what was queued when this turn began; later posts get the next turn,
  // so a task that posts itself cannot starve the window system.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    self->drainScheduled_ = false;
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    {
      std::lock_guard lock(self->mutex_);
      // Checked before each task: if the first of three calls stop(), the other two are discarded.
      if (self->phase_ != Phase::Running || self->stopRequested_) {
        self->batchLeft_ = 0;
        break;
      }
      // In a batch of three the tasks see 2, 1 and 0 here; above 0, runOrPost() queues instead of
      // overtaking them.
      self->batchLeft_ = batch.size() - i - 1;
    }
    batch[i]();
  }
  return G_SOURCE_REMOVE;
}

void GtkEventLoop::scheduleDrainLocked() {
  if (drainScheduled_ || phase_ != Phase::Running) return;
  drainScheduled_ = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::drain, this, nullptr);
}

bool GtkEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Ended) return false;
  queue_.push_back(std::move(task));
  scheduleDrainLocked();
  return true;
}

// Runs the task at once only on the thread that owns the main context and with nothing ahead of
// it; true means it was run or queued.
bool GtkEventLoop::runOrPost(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Ended) return false;
    const bool nothingAhead = phase_ == Phase::Running && !stopRequested_ && !drainScheduled_ && queue_.empty() &&
                              batchLeft_ == 0 && g_main_context_is_owner(g_main_context_default());
    if (!nothingAhead) {
      queue_.push_back(std::move(task));
      scheduleDrainLocked();
      return true;
    }
  }
  task();
  return true;
}

void GtkEventLoop::stop(int exitCode) {
  std::lock_guard lock(mutex_);
  // The first call wins: stop(3) followed by stop(0) makes run() return 3.
  if (stopRequested_) return;
  stopRequested_ = true;
  exitCode_ = exitCode;
  if (phase_ == Phase::Running)
    g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, &GtkEventLoop::quit, this, nullptr);
}

gboolean GtkEventLoop::quit(gpointer) {
  // When stop() is called on the loop's own thread this can run inside it with mutex_ held, so it
  // must not lock.
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean GtkEventLoop::onSignal(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  if (auto& terminate = self->shared_->callbacks.terminate) terminate();
  else self->stop(0);
  // Keeps the source installed, so a repeated signal is handled too and run() can still remove it
  // by id.
  return G_SOURCE_CONTINUE;
}

}  // namespace plyx::gtk
