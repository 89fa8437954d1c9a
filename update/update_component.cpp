/*
 * Turns the updater's JSON settings into state managed by the shell, and later builds each checker
 * from that state, so the state must be registered before buildChecker can succeed.
 */
#include "update/update_component.hpp"

namespace plyx::update {

Result<void> UpdateComponent::initialize(const ShellHandle& shell, const nlohmann::json& settings) {
  auto read = UpdateSettings::fromJson(settings);
  // Only the message of a settings error is passed on; its kind is dropped.
  if (!read) return fail(read.error().message);
  auto state = std::make_shared<UpdateComponentState>();
  state->settings = std::make_shared<const UpdateSettings>(std::move(*read));
  shell.manage<const UpdateComponentState>(std::move(state));
  return {};
}

// The closure keeps its own copy of the shell handle, so it does not depend on the caller's
// reference.
MainThreadRunner mainThreadRunnerOf(const ShellHandle& shell) {
  return [shell](std::function<void()> task) { return shell.postToMain(std::move(task)); };
}

UpdateResult<UpdateChecker> buildChecker(const ShellHandle& shell, UpdateCheckOptions options) {
  const auto state = shell.state<const UpdateComponentState>();
  if (!state) return updateFailure(UpdateErrorKind::Shell, "state not managed for field `state` on command `check`");
  return UpdateChecker::create(UpdateChecker::Inputs{
      .state = *state,
      .runningVersion = shell.settings().package.version,
      .options = std::move(options),
      .mainThreadRunner = mainThreadRunnerOf(shell),
  });
}

}  // namespace plyx::update
