/*
 * Exercises PLYX_TRY as an expression that either yields the value of a result or makes the
 * enclosing function return its error. Small helpers succeed or fail on request, and a trace of
 * strings records how far the calling function got. The later tests cover move-only values and
 * errors with a kind of their own.
 */
#include "core/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "update/update_error.hpp"

namespace plyx {
namespace {

Result<int> number(bool ok, int value = 0) {
  if (!ok) return fail("no number");
  return value;
}

Result<void> step(bool ok, std::vector<std::string>& trace, std::string name) {
  trace.push_back(std::move(name));
  if (!ok) return fail("step failed");
  return {};
}

// Steps after a failing one never run; the failing one's error is what comes back.
Result<int> sumOfSteps(bool first, bool second, std::vector<std::string>& trace) {
  // With first false, the trace already holds "first" because step records its name before
  // failing, and number is not called.
  PLYX_TRY(step(first, trace, "first"));
  const int a = PLYX_TRY(number(second, 2));
  trace.push_back("after");
  // The macro also works inside a larger expression: 2 + 3 gives the 5 expected by the first case.
  return a + PLYX_TRY(number(true, 3));
}

TEST(Try, PassesValuesOnAndStopsAtTheFirstError) {
  struct Case {
    bool first, second;
    Result<int> result;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {true, true, 5, {"first", "after"}},
      {false, true, fail("step failed"), {"first"}},
      {true, false, fail("no number"), {"first"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> trace;
    EXPECT_EQ(sumOfSteps(c.first, c.second, trace), c.result);
    EXPECT_EQ(trace, c.trace);
  }
}

Result<std::unique_ptr<int>> owned(bool ok) {
  if (!ok) return fail("none");
  return std::make_unique<int>(7);
}

Result<int> unwrapOwned(bool ok) {
  // A unique_ptr cannot be copied, so this line compiles because the macro moves the value out.
  std::unique_ptr<int> value = PLYX_TRY(owned(ok));
  return *value;
}

TEST(Try, MovesMoveOnlyValuesOut) {
  EXPECT_EQ(unwrapOwned(true), 7);
  EXPECT_EQ(unwrapOwned(false), fail("none"));
}

// The error travels into a function of another value type with the same error type.
update::UpdateResult<std::string> describe(update::UpdateResult<int> value) {
  return std::to_string(PLYX_TRY(value));
}

TEST(Try, KeepsTheErrorKindAcrossValueTypes) {
  EXPECT_EQ(describe(4), "4");
  const auto failed = describe(update::updateFailure(update::UpdateErrorKind::Signature, "bad"));
  ASSERT_FALSE(failed);
  // Both kind and message must survive the change from an int result to a string result.
  EXPECT_EQ(failed.error(), (update::UpdateError{update::UpdateErrorKind::Signature, "bad"}));
}

}  // namespace
}  // namespace plyx
