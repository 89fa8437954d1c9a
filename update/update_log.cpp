/*
 * Decides from the build and the log variable which update messages are wanted, and writes those
 * to standard error one line at a time.
 */
#include "update/update_log.hpp"

#include <cstdio>
#include <string>

namespace plyx::update {
namespace {

void writeLine(const std::string& line) {
  // One write per line, so lines of concurrent writers never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Entries must match exactly, without trimming: "net,update" passes over net and then matches
// update. A null variable counts as empty. Asking turns both switches on; a developer build alone
// turns on only failures.
UpdateLogSwitches updateLogSwitches(bool developerBuild, const char* logVariable) {
  bool asked = false;
  std::string_view rest = logVariable ? logVariable : "";
  while (!rest.empty() && !asked) {
    const auto comma = rest.find(',');
    asked = rest.substr(0, comma) == "update";
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return {developerBuild || asked, asked};
}

void logUpdateFailure(const UpdateLogSwitches& log, std::string_view step, std::string_view why) {
  if (!log.failures) return;
  writeLine("plyx update: " + std::string(step) + " failed: " + std::string(why) + "\n");
}

void logUpdateOutcome(const UpdateLogSwitches& log, std::string_view what) {
  if (!log.outcomes) return;
  writeLine("plyx update: " + std::string(what) + "\n");
}

}  // namespace plyx::update
