/*
 * Bundles the product's choices into a ShellParts. Platform, settings, bridge, window state file
 * and update task are closures that do their work only when called, while the updater component is
 * created at once.
 */
#include "app/startup.hpp"

#include "app/window_state.hpp"

#include "bridge/register_bridge.hpp"
#include "update/commands.hpp"
#include "update/update_task.hpp"

namespace plyx {

ShellParts productShellParts() {
  ShellParts parts;
  parts.makePlatform = [] { return platform::createPlatform(); };
  parts.buildSettings = [] { return buildAppSettings(); };
  parts.registerBridge = [](const ShellHandle& shell, std::span<const std::uint8_t, 16> key) {
    return bridge::registerBridge(shell, key);
  };
  parts.singleInstance = true;
  parts.builderComponents = {std::make_shared<update::UpdaterCommands>()};
  parts.windowStateFile = [](const AppSettings& settings) { return windowStateFile(settings.identifier); };
  parts.setupHook = [](const ShellHandle& shell) -> Result<void> {
    // The hook answers success after this call, whatever the update task does later.
    update::startUpdateTask(shell);
    return {};
  };
  return parts;
}

}  // namespace plyx
