#pragma once
// The process from entry to exit: build the settings, assemble the shell,
// run the event loop, end with the loop's exit code (101 after a start-up failure).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/component.hpp"
#include "app/error.hpp"
#include "app/platform/platform.hpp"
#include "app/settings.hpp"
#include "app/shell_handle.hpp"

namespace plyx {

inline constexpr int startupFailureStatus = 101;

// What a shell is assembled from; the product's parts come from productShellParts().
struct ShellParts {
  std::function<std::unique_ptr<platform::Platform>()> makePlatform;
  std::function<Result<AppSettings>()> buildSettings;
  // Registered on the builder before the shell exists (the updater).
  std::vector<std::shared_ptr<Component>> builderComponents;
  // Run once at the ready event, after the windows exist.
  std::function<Result<void>(const ShellHandle&)> setupHook;
  // Registers and initialises the page bridge: its command families in
  // order, its shared records and its channel component.
  std::function<Result<void>(const ShellHandle&, std::span<const std::uint8_t, 16> bridgeKey)> registerBridge;
  // Where the main window's size, position and maximized state are kept
  // between runs; none keeps nothing.
  std::function<std::optional<std::filesystem::path>(const AppSettings&)> windowStateFile;
  // One running shell per user: a second launch brings the first one's
  // window forward and ends with 0 (the product sets this).
  bool singleInstance = false;
  // Told about the shell once it exists (tests use it to drive the platform).
  std::function<void(const ShellHandle&)> onShellBuilt;
};

// The product: the linked platform backend, the compiled-in settings, the
// updater and its start-up task, the page bridge.
ShellParts productShellParts();

// Runs the shell to its end and returns the exit status. Start-up failures
// write their message to standard error and return 101.
int runShell(ShellParts parts);

}  // namespace plyx
