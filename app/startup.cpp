#include "app/startup.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/app_menu.hpp"
#include "app/main_window.hpp"
#include "app/platform/main_thread_checks.hpp"
#include "app/settings_thread.hpp"
#include "app/window_state_keeper.hpp"
#include "app/single_instance.hpp"

namespace plyx {
namespace {

int startupFailure(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return startupFailureStatus;
}

int runFailure(const std::string& text) { return startupFailure("error while running Plyx desktop: " + text); }

// The ready event: windows, the set-up hook once, then the components.
Result<void> onReady(const ShellHandle& shell, ShellParts& parts) {
  const auto keeper = shell.state<WindowStateKeeper>();
  for (const auto& record : shell.settings().windows) {
    if (!record.create) continue;
    // The main window comes back as the user left it.
    const auto made = keeper && record.label == mainWindowLabel
                          ? createWindowFromRecord(shell, keeper->restore(record, shell.platform().monitors()))
                          : createWindowFromRecord(shell, record);
    if (!made) return made;
  }
  if (parts.setupHook) {
    if (auto setup = parts.setupHook(shell); !setup) return setup;
  }
  for (const auto& component : shell.components()) component->onReady(shell);
  return {};
}

// The main window, still open at the end (Quit, SIGTERM), is kept as it is now.
void keepMainWindowState(const ShellHandle& shell) {
  const auto keeper = shell.state<WindowStateKeeper>();
  const auto main = shell.window(mainWindowLabel);
  if (keeper && main) keeper->save(*main->window);
}

}  // namespace

int runShell(ShellParts parts) {
  // The page bridge's key, drawn before anything else; without randomness the shell does not start.
  if (sodium_init() < 0) return runFailure("the system's random source is not available");
  std::array<std::uint8_t, 16> bridgeKey{};
  randombytes_buf(bridgeKey.data(), bridgeKey.size());

  std::optional<Result<AppSettings>> built;
  if (auto thread = runOnSettingsThread([&] { built = parts.buildSettings(); }); !thread)
    return startupFailure(thread.error().message);
  if (!built || !*built) return startupFailure("the generated Shell `Context` panicked during creation");

  // Before any window, web view or update task exists: a second launch only
  // hands over to the running one.
  std::optional<SingleInstance> instance;
  if (parts.singleInstance) {
    instance.emplace(SingleInstance::claim(
        userDataFolder((**built).identifier), privateRuntimeFolder(),
        launchActivationToken(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"))));
    if (instance->role() == SingleInstance::Role::Secondary) return 0;
  }

  auto made = platform::withMainThreadChecks(parts.makePlatform ? parts.makePlatform() : nullptr);
  if (!made) return runFailure("no platform backend to run on");
  const auto shell = ShellHandle::create(std::move(**built), std::move(made));
  auto& platform = shell.platform();
  const AppSettings& settings = shell.settings();

  if (auto menu = platform.setApplicationMenu(defaultApplicationMenu(settings)); !menu)
    return runFailure(menu.error().message);
  if (parts.registerBridge) {
    if (auto bridge = parts.registerBridge(shell, bridgeKey); !bridge) return runFailure(bridge.error().message);
  }
  for (auto& component : parts.builderComponents) {
    if (auto added = shell.addComponent(component); !added) return runFailure(added.error().message);
  }
  if (parts.windowStateFile)
    if (auto file = parts.windowStateFile(settings))
      shell.manage(std::make_shared<WindowStateKeeper>(std::move(*file)));
  if (parts.onShellBuilt) parts.onShellBuilt(shell);
  if (instance) {
    const WeakShellHandle weakShell(shell);
    const std::string firstWindow = settings.windows.empty() ? "" : settings.windows.front().label;
    instance->serve([weakShell, firstWindow](ActivationRequest request) {
      const auto shell = weakShell.lock();
      if (!shell) return;
      shell->postToMain([weakShell, firstWindow, token = std::move(request.token)] {
        const auto shell = weakShell.lock();
        const auto window = shell ? shell->window(firstWindow) : nullptr;
        if (window && window->window) window->window->present(token);
      });
    });
  }

  std::optional<Error> setupFailure;
  platform::AppCallbacks callbacks;
  callbacks.ready = [&] {
    if (auto ready = onReady(shell, parts); !ready) {
      // Raised inside the platform's callback: stop the loop and report after it returned.
      setupFailure = ready.error();
      platform.loop().stop(startupFailureStatus);
    }
  };
  // The loop keeps its callbacks, and the shell owns the loop: hold it weakly.
  const WeakShellHandle weak(shell);
  callbacks.terminate = [weak] {
    if (auto shell = weak.lock()) shell->terminate();
  };
  callbacks.menuItemActivated = [weak](const std::string& itemId) {
    if (const auto shell = weak.lock()) shell->reportMenuEvent(itemId);
  };
  const auto exitCode = platform.loop().run(std::move(callbacks));
  keepMainWindowState(shell);
  shell.releaseAtExit();
  if (setupFailure) return startupFailure("Failed to setup app: " + setupFailure->message);
  if (!exitCode) return runFailure(exitCode.error().message);
  return *exitCode;
}

void runAndExit(ShellParts parts) {
  auto beforeExit = std::move(parts.beforeExit);
  const int status = runShell(std::move(parts));
  if (beforeExit) beforeExit();
  std::fflush(nullptr);
  // Background work (an update download, page commands) is not waited for.
  std::_Exit(status);
}

}  // namespace plyx
