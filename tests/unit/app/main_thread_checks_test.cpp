/*
 * Checks the wrapper that stops the program when a window, web view, platform or loop call happens
 * off the main thread. CheckedShellParts builds a wrapped headless backend and keeps a direct
 * pointer to it, so a test can act through the wrapper or raise events behind it. Builds without
 * the checks must get the backend back untouched, while builds with them must behave normally on
 * the main thread and die elsewhere. Posting to the loop is the call other threads may make.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "app/platform/main_thread_checks.hpp"

namespace plyx::platform {
namespace {

// A backend wrapped as the shell wraps it, with one window and its web view,
// made on this test's thread (its main thread).
struct CheckedShellParts {
  // Not owned here: the platform below owns the backend, so this pointer is good for as long as
  // that one lives.
  headless::HeadlessPlatform* backend = nullptr;
  // Members are destroyed in reverse order, so the view goes before its window and the window
  // before the platform that made them.
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Window> window;
  std::unique_ptr<WebView> view;
  // Starts as an empty action because the observer calls it without testing whether it is set.
  std::function<void()> onResized = [] {};

  CheckedShellParts() {
    auto made = std::make_unique<headless::HeadlessPlatform>();
    // The address has to be taken before the move, which leaves made empty.
    backend = made.get();
    platform = withMainThreadChecks(std::move(made));
    WindowObserver observer;
    // Going through the member lets a test swap in its own action after construction. It also
    // captures this, so the object must stay where it was built.
    observer.resized = [this](PhysicalSize) { onResized(); };
    window = platform->createWindow({.title = "main"}, std::move(observer)).value();
    view = platform->createWebView(*window, {.label = "main"}).value();
  }
};

// Joining before returning makes it fine for the work to capture the caller's locals by reference,
// and its effects are visible afterwards.
void onAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

TEST(MainThreadChecks, ReleaseBuildsHandTheBackendOverUnwrapped) {
  if constexpr (mainThreadChecksEnabled()) GTEST_SKIP() << "debug build: the backend is wrapped";
  auto made = std::make_unique<headless::HeadlessPlatform>();
  auto* backend = made.get();
  EXPECT_EQ(withMainThreadChecks(std::move(made)).get(), backend);
}

TEST(MainThreadChecks, TheWrappedBackendStillWorksOnTheMainThread) {
  CheckedShellParts parts;
  int resized = 0;
  parts.onResized = [&] { ++resized; };
  // The backend gets its own window back behind the wrapper (it looks its windows up by type).
  ASSERT_TRUE(parts.platform->popupMenu(*parts.window, {.kind = MenuNode::Kind::Menu}, std::nullopt));
  ASSERT_EQ(parts.backend->popups().size(), 1u);
  // The resize starts at the backend, so it reaches the test through the wrapped observer.
  parts.backend->windows().front()->resizeTo({640, 480});
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(parts.window->innerSize().value().width, 640u);
  EXPECT_TRUE(parts.platform->monitorOf(*parts.window).has_value());
  // Other threads reach the main one through the loop.
  bool ran = false;
  onAnotherThread([&] { EXPECT_TRUE(parts.platform->loop().post([&] { ran = true; })); });
  AppCallbacks callbacks;
  // The stop is queued behind the task posted from the other thread, so ran is set before run
  // returns 4.
  callbacks.ready = [&] { parts.platform->loop().post([&] { parts.platform->loop().stop(4); }); };
  EXPECT_EQ(parts.platform->loop().run(callbacks).value_or(-1), 4);
  EXPECT_TRUE(ran);
}

using MainThreadChecksDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, ahead of tests that might
// leave threads running.
TEST_F(MainThreadChecksDeathTest, EveryWayOffTheMainThreadStopsTheProgramNamingTheCall) {
  if constexpr (!mainThreadChecksEnabled()) GTEST_SKIP() << "release build: no checks";
  // The threadsafe style starts the test program afresh for the dying child instead of continuing
  // from a bare fork, which matters because the statement creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* call;
    std::function<void(CheckedShellParts&)> offMainThread;
  };
  const Case cases[] = {
      {"Window::innerSize", [](auto& parts) { (void)parts.window->innerSize(); }},
      {"Window::setMenu", [](auto& parts) { (void)parts.window->setMenu(nullptr); }},
      {"Window::~Window", [](auto& parts) { parts.window.reset(); }},
      {"WebView::evaluateScript", [](auto& parts) { parts.view->evaluateScript("1"); }},
      {"WebView::~WebView", [](auto& parts) { parts.view.reset(); }},
      {"Platform::monitors", [](auto& parts) { (void)parts.platform->monitors(); }},
      {"Platform::createWindow", [](auto& parts) { (void)parts.platform->createWindow({}, {}); }},
      {"EventLoop::run", [](auto& parts) { (void)parts.platform->loop().run({}); }},
      // A backend that raised a callback from one of its own threads.
      {"WindowObserver::resized", [](auto& parts) { parts.backend->windows().front()->resizeTo({10, 10}); }},
  };
  for (const auto& c : cases) {
    // The parts are built inside the statement, so the child's own main thread is the one the
    // wrapper remembers and the parent is unaffected.
    EXPECT_DEATH(
        {
          CheckedShellParts parts;
          onAnotherThread([&] { c.offMainThread(parts); });
        },
        std::string(c.call) + " ran off the main thread")
        << c.call;
  }
}

}  // namespace
}  // namespace plyx::platform
