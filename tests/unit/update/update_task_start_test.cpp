#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "update/update_task_start.hpp"

namespace plyx::update {
namespace {

using namespace std::chrono_literals;

// The start-up task waits at the gate: a page load opens it at once, and a
// page that never loads holds the task up only for the longest wait.
TEST(StartGate, OpensForAWaiterAtOnceOrLetsItGoWhenTheTimeIsUp) {
  StartGate neverOpened;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(neverOpened.waitOpen(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

  StartGate opened;
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    opened.open();
  });
  EXPECT_TRUE(opened.waitOpen(std::chrono::hours(1))) << "an hour's wait ended without the gate opening";
  opener.join();
  EXPECT_TRUE(opened.waitOpen(0ms)) << "a gate stays open";
}

}  // namespace
}  // namespace plyx::update
