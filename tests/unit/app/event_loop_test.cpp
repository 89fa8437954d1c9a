/*
 * Runs the headless event loop with real threads to pin down its contract for posting, starting
 * and stopping. Work given to post is queued and carried out inside run, after the ready callback,
 * and stop makes run return the given code. The tests observe this through plain local variables
 * that the posted tasks change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/platform/headless/headless_platform.hpp"

namespace plyx::platform::headless {
namespace {

TEST(HeadlessEventLoop, PostsFromManyThreadsArriveAllAndInEachPostersOrder) {
  constexpr int threads = 8, postsPerThread = 5000;
  HeadlessEventLoop loop;
  std::vector<std::vector<int>> seen(threads);  // touched on the loop's thread only
  int total = 0;
  std::vector<std::thread> posters;
  AppCallbacks callbacks;
  // The posters start from ready, so their posts arrive while run is active.
  callbacks.ready = [&] {
    for (int t = 0; t < threads; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < postsPerThread; ++i)
          ASSERT_TRUE(loop.post([&, t, i] {
            seen[t].push_back(i);
            // The count reaches 8 * 5000 = 40000 on the final task, so the loop cannot stop while
            // a post is still outstanding. No lock is needed because the tasks run one after
            // another.
            if (++total == threads * postsPerThread) loop.stop(7);
          }));
      });
  };
  const auto code = loop.run(callbacks);
  // Destroying a std::thread that is still joinable ends the program, so the joins come before the
  // assertions that may return early.
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(postsPerThread)) << "poster " << t;
    for (int i = 0; i < postsPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "poster " << t;
  }
}

TEST(HeadlessEventLoop, ReadyComesFirstAndPostingAfterTheEndFails) {
  HeadlessEventLoop loop;
  std::vector<std::string> order;
  loop.post([&] { order.push_back("posted before run"); });
  AppCallbacks callbacks;
  callbacks.ready = [&] {
    order.push_back("ready");
    // Stopping through a post puts the stop behind the task queued before run, which therefore
    // still gets its turn.
    loop.post([&] { loop.stop(0); });
  };
  ASSERT_EQ(loop.run(callbacks).value_or(-1), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "posted before run"}));
  EXPECT_FALSE(loop.post([] {}));
  EXPECT_FALSE(loop.run({}));
}

TEST(HeadlessEventLoop, StopFromAnotherThreadEndsRun) {
  HeadlessEventLoop loop;
  std::thread stopper;
  AppCallbacks callbacks;
  callbacks.ready = [&] { stopper = std::thread([&] { loop.stop(3); }); };
  EXPECT_EQ(loop.run(callbacks).value_or(-1), 3);
  stopper.join();
}

}  // namespace
}  // namespace plyx::platform::headless
