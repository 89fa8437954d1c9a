#pragma once
// The tool's subcommands; each takes its arguments after the command name
// and returns the exit status (0 done, 1 refused or failed).

#include <string>
#include <vector>

namespace plyx::release {

int keygenCommand(const std::vector<std::string>& args);
int signCommand(const std::vector<std::string>& args);
int bundleCommand(const std::vector<std::string>& args);
int manifestCommand(const std::vector<std::string>& args);
int verifyCommand(const std::vector<std::string>& args);

// Writes "plyx-release: <message>" on standard error and returns 1.
int reportFailure(const std::string& message);

}  // namespace plyx::release
