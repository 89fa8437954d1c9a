// The shell's exit paths, run as a child process on the headless backend.

#include <gtest/gtest.h>

#include "tests/support/child_process.hpp"

namespace plyx {
namespace {

struct LifetimeCase {
  const char* scenario;
  int status;
  const char* stdoutText;  // exactly what the shell printed through the test's probes
  const char* stderrText;  // exactly what the shell wrote to standard error
};

class Lifetime : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(Lifetime, EndsWithTheRightStatusAndMessage) {
  const auto& c = GetParam();
  const auto run = testing::runChild({PLYX_TEST_HEADLESS_SHELL}, {std::string("PLYX_HEADLESS_SCENARIO=") + c.scenario},
                                     std::chrono::seconds(20));
  ASSERT_FALSE(run.timedOut) << c.scenario;
  EXPECT_EQ(run.exitStatus, c.status) << c.scenario;
  EXPECT_EQ(run.out, c.stdoutText) << c.scenario;
  EXPECT_EQ(run.err, c.stderrText) << c.scenario;
}

INSTANTIATE_TEST_SUITE_P(
    ExitPaths, Lifetime,
    ::testing::Values(
        // The last window's close button: exit-requested is offered, nobody prevents, 0.
        LifetimeCase{"close-button", 0, "setup\nwindows:1\nexit-requested\n", ""},
        // The Close Window item takes the close button's path.
        LifetimeCase{"close-window-item", 0, "setup\nwindows:1\nexit-requested\n", ""},
        // Quit takes the terminate path: no exit-requested event, 0.
        LifetimeCase{"quit", 0, "setup\nwindows:1\n", ""},
        LifetimeCase{"quit-item", 0, "setup\nwindows:1\n", ""},
        // A listener that prevents the exit keeps the process running until quit.
        LifetimeCase{"close-prevented", 0, "setup\nwindows:1\nexit-requested\nstill-running\n", ""},
        // Start-up failures: status 101 and the exact message.
        LifetimeCase{"window-fails", 101, "", "Failed to setup app: no display available\n"},
        LifetimeCase{"component-fails", 101, "", "error while running Plyx desktop: component broke\n"},
        LifetimeCase{"settings-fail", 101, "", "the generated Shell `Context` panicked during creation\n"}),
    [](const auto& info) {
      std::string name = info.param.scenario;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace plyx
