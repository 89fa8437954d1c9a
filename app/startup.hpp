#pragma once
// The process from entry to exit: build the settings, assemble the shell,
// run the event loop, end with the loop's exit code (101 after a start-up failure).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/component.hpp"
#include "core/error.hpp"
#include "app/platform/platform.hpp"
#include "app/settings.hpp"
#include "app/shell_handle.hpp"

namespace plyx {

inline constexpr int startupFailureStatus = 101;

// What a shell is assembled from; the program's own main chooses every part
// (the product's: product/product_shell.hpp).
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
  // Run by runAndExit after the loop has ended, before the process exits
  // (the updater lets a bundle swap in progress finish).
  std::function<void()> beforeExit;
};

// Runs the shell to its end and returns the exit status. Start-up failures
// write their message to standard error and return 101.
int runShell(ShellParts parts);

// The program's single run operation: runs the shell and ends the process
// with its status, without waiting for background work.
[[noreturn]] void runAndExit(ShellParts parts);

}  // namespace plyx
