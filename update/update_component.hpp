#pragma once
// The updater's start-up state: read from the `updater` entry of the `plugins`
// settings and registered with the shell; every check starts from it. The
// component that registers it is the page-command family in update/commands.hpp.

#include <string>

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "update/checker.hpp"
#include "update/executable_path.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

// What a test shell replaces; the product leaves both empty.
struct UpdateComponentSeams {
  // Where the "installed" executable lives; empty: this process's own path.
  ExecutablePathSource executablePath;
  // PEM of one more CA trusted by every request of the component.
  std::string extraCaPem;
};

// Reads the settings and registers the state. Fails with the settings' text.
Result<void> registerUpdateState(const ShellHandle& shell, const nlohmann::json& settings,
                                 UpdateComponentSeams seams = {});

// Builds a checker for one check from the registered state.
UpdateResult<UpdateChecker> buildChecker(const ShellHandle& shell, UpdateCheckOptions options);

// Posts closures to the shell's main thread (the administrator path of installation).
MainThreadRunner mainThreadRunnerOf(const ShellHandle& shell);

}  // namespace plyx::update
