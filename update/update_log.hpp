#pragma once
// What the start-up update task says on standard error, when asked: a
// developer build writes one line per failed step; PLYX_LOG=update (in any
// build) also says why no update was installed and when one was. Release
// builds without PLYX_LOG stay silent.

#include <string_view>

namespace plyx::update {

struct UpdateLogSwitches {
  bool failures = false;  // one line per failed step
  bool outcomes = false;  // also "no update" and "installed"
};

// From the build (developer or not) and the PLYX_LOG value (a comma-separated list of subjects).
UpdateLogSwitches updateLogSwitches(bool developerBuild, const char* logVariable);

// "plyx update: <step> failed: <why>" when failures are on.
void logUpdateFailure(const UpdateLogSwitches& log, std::string_view step, std::string_view why);
// "plyx update: <what>" when outcomes are on.
void logUpdateOutcome(const UpdateLogSwitches& log, std::string_view what);

}  // namespace plyx::update
