/*
 * Assembles the parts of the product shell without starting it. Most parts are callbacks run
 * later, so they own copies of what they need instead of referring to this function's parameters.
 */
#include "product/product_shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "app/window_state.hpp"
#include "bridge/families/builtin.hpp"
#include "update/commands/updater_commands.hpp"
#include "update/install/install.hpp"
#include "update/update_task_start.hpp"

namespace plyx {

// Each call makes new adapter objects, so those behind the command lists are not the ones the
// bridge registers.
std::vector<std::shared_ptr<bridge::Family>> pageCommandAdapters() {
  return {std::make_shared<update::UpdaterCommands>()};
}

std::vector<bridge::CommandList> productCommandLists() {
  return bridge::commandListsOf(bridge::builtinFamilies(), pageCommandAdapters());
}

ShellParts productShellParts(const CompiledSettings& compiled, PlatformFactory makePlatform,
                             bridge::BridgeOptions bridgeOptions) {
  ShellParts parts;
  parts.makePlatform = std::move(makePlatform);
  // Captured by value because the callback may run after the reference is gone. The copy holds
  // string views, so the text behind them must still outlive it.
  parts.buildSettings = [compiled] {
    return buildAppSettings(SettingsConstants{
        compiled.appUrl, compiled.updateEndpoint, compiled.updatePubkey, compiled.version,
        compiled.macosUserAgent ? UserAgentPlatform::MacOS : UserAgentPlatform::ThisMachine});
  };
  // This must precede the next statement, which moves the options into the callback. The adapters
  // land after any the caller supplied.
  std::ranges::move(pageCommandAdapters(), std::back_inserter(bridgeOptions.adapterFamilies));
  parts.registerBridge = [bridgeOptions = std::move(bridgeOptions)](const ShellHandle& shell,
                                                                   std::span<const std::uint8_t, 16> key) {
    return bridge::registerBridge(shell, key, bridgeOptions);
  };
  parts.singleInstance = true;
  // An unset variable yields a null pointer, which is passed on as it is.
  const auto log = update::updateLogSwitches(compiled.developerBuild, std::getenv("PLYX_LOG"));
  parts.builderComponents = {
      std::make_shared<update::Updater>(update::UpdaterSeams{.extraCaPem = std::string(compiled.extraCaPem)}),
      std::make_shared<update::UpdateTaskStart>(log)};
  parts.windowStateFile = [](const AppSettings& settings) { return windowStateFile(settings.identifier); };
  // An update's bundle swap in progress is let finish, so the installed
  // bundle is never left half replaced; nothing else is waited for.
  parts.beforeExit = [] { update::waitForInstallSwapToFinish(); };
  return parts;
}

}  // namespace plyx
