#pragma once
// The updater as a shell component: reads its settings from the `updater`
// entry of the `plugins` settings at start-up and registers the state every
// check starts from.

#include "app/component.hpp"
#include "app/shell_handle.hpp"
#include "update/checker.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

class UpdateComponent final : public Component {
 public:
  std::string name() const override { return "updater"; }
  Result<void> initialize(const ShellHandle& shell, const nlohmann::json& settings) override;
};

// Builds a checker for one check from the registered state.
UpdateResult<UpdateChecker> buildChecker(const ShellHandle& shell, UpdateCheckOptions options);

// Posts closures to the shell's main thread (the administrator path of installation).
MainThreadRunner mainThreadRunnerOf(const ShellHandle& shell);

}  // namespace plyx::update
