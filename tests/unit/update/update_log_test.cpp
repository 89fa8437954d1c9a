/*
 * Runs updateLogSwitches over a table of build kinds and variable texts, and checks both returned
 * switches for each row.
 */
#include <gtest/gtest.h>

#include "update/update_log.hpp"

namespace plyx::update {
namespace {

TEST(UpdateLog, SwitchesFromBuildAndEnvironment) {
  struct Row {
    bool developer;
    const char* variable;
    bool failures, outcomes;
  };
  // The variable is matched as whole comma-separated words, with case kept: "bridge,update" turns
  // both switches on, while "updates" and "UPDATE" turn on neither. A developer build without the
  // variable gets failures but not outcomes.
  const Row rows[] = {
      {false, nullptr, false, false},      {false, "", false, false},
      {false, "update", true, true},       {false, "bridge,update", true, true},
      {false, "update,bridge", true, true}, {false, "updates", false, false},
      {false, "UPDATE", false, false},     {false, "bridge", false, false},
      {true, nullptr, true, false},        {true, "update", true, true},
  };
  for (const auto& row : rows) {
    const auto switches = updateLogSwitches(row.developer, row.variable);
    EXPECT_EQ(switches.failures, row.failures) << row.developer << " " << (row.variable ? row.variable : "(unset)");
    EXPECT_EQ(switches.outcomes, row.outcomes) << row.developer << " " << (row.variable ? row.variable : "(unset)");
  }
}

}  // namespace
}  // namespace plyx::update
