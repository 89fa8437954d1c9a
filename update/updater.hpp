#pragma once
// The updater, a plain component of the shell: initialised with the `updater`
// entry of the `plugins` settings, it registers the update state that every
// check starts from. The start-up task (update_task.hpp) and the page's
// commands (commands/updater_commands.hpp, an adapter on top) both build their
// checkers from it.

#include <string>

#include "app/component.hpp"
#include "app/shell_handle.hpp"
#include "core/error.hpp"
#include "update/checker.hpp"
#include "update/bundle/executable_path.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

// What a test shell replaces; the product sets only the CA of its build.
struct UpdaterSeams {
  // Where the "installed" executable lives; empty: this process's own path.
  ExecutablePathSource executablePath;
  // PEM of one more CA trusted by every request of the component.
  std::string extraCaPem;
};

class Updater final : public Component {
 public:
  explicit Updater(UpdaterSeams seams = {}) : seams_(std::move(seams)) {}

  std::string name() const override { return "updater"; }
  // Reads the settings and registers the state. Fails with the settings' text.
  Result<void> initialize(const ShellHandle& shell, const nlohmann::json& settings) override;

 private:
  UpdaterSeams seams_;
};

// Reads the settings and registers the state. Fails with the settings' text.
Result<void> registerUpdateState(const ShellHandle& shell, const nlohmann::json& settings, UpdaterSeams seams = {});

// Builds a checker for one check from the registered state.
UpdateResult<UpdateChecker> buildChecker(const ShellHandle& shell, UpdateCheckOptions options);

}  // namespace plyx::update
