/*
 * Turns the updater's settings into one shared, read-only state, and later builds a checker from
 * it for each check. Registration has to come first: buildChecker looks the state up in the shell
 * and returns a Shell error when none is there. Version and identifier are read from the shell at
 * build time rather than kept in the state.
 */
#include "update/updater.hpp"

namespace plyx::update {

Result<void> registerUpdateState(const ShellHandle& shell, const nlohmann::json& settings, UpdaterSeams seams) {
  auto read = UpdateSettings::fromJson(settings);
  if (!read) return fail(read.error().message);
  auto state = std::make_shared<UpdateComponentState>();
  state->settings = std::make_shared<const UpdateSettings>(std::move(*read));
  state->executablePath = std::move(seams.executablePath);
  state->extraCaPem = std::move(seams.extraCaPem);
  shell.manage<const UpdateComponentState>(std::move(state));
  return {};
}

Result<void> Updater::initialize(const ShellHandle& shell, const nlohmann::json& settings) {
  // Passes a copy of the seams, so the component keeps its own.
  return registerUpdateState(shell, settings, seams_);
}

UpdateResult<UpdateChecker> buildChecker(const ShellHandle& shell, UpdateCheckOptions options) {
  const auto state = shell.state<const UpdateComponentState>();
  if (!state) return updateFailure(UpdateErrorKind::Shell, "state not managed for field `state` on command `check`");
  // A CA given by the caller wins; the registered one only fills an empty option.
  if (options.extraCaPem.empty()) options.extraCaPem = state->extraCaPem;
  UpdateChecker::Inputs inputs{
      .state = *state,
      .runningVersion = shell.settings().package.version,
      .identifier = shell.settings().identifier,
      .options = std::move(options),
  };
  if (state->executablePath) inputs.executablePath = state->executablePath;
  return UpdateChecker::create(std::move(inputs));
}

}  // namespace plyx::update
