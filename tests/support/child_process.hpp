#pragma once
// Runs a program as a child process and collects what it wrote and how it ended.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace plyx::testing {

struct ChildResult {
  int exitStatus = -1;  // the exit status, or -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv[0] with these arguments and extra environment ("NAME=value"),
// killing it after the time-out.
ChildResult runChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace plyx::testing
