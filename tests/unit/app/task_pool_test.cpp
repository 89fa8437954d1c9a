/*
 * Checks that the shared pool still runs a short task while six others block on one shared future.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/task_pool.hpp"

namespace plyx {
namespace {

TEST(TaskPool, ShortTasksRunWhileLongOnesWait) {
  auto& pool = TaskPool::shared();
  std::promise<void> release;
  auto released = release.get_future().share();
  constexpr int longTasks = 6;
  for (int i = 0; i < longTasks; ++i) pool.spawn([released] { released.wait(); });
  std::promise<int> shortTask;
  auto answer = shortTask.get_future();
  pool.spawn([&] { shortTask.set_value(42); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 42);
  // Six long tasks and the short one need at least 7 workers, counted while the long ones are
  // still unreleased.
  EXPECT_GE(pool.workerCount(), static_cast<std::size_t>(longTasks + 1));
  release.set_value();
}

}  // namespace
}  // namespace plyx
