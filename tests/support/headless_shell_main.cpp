// The shell on the headless backend, as its own process, for the lifetime
// tests. PLYX_HEADLESS_SCENARIO says what the "user" does once the shell is
// ready; the process prints what it saw on standard output and ends with the
// shell's exit status.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "app/startup.hpp"

namespace {

using namespace plyx;
using platform::headless::HeadlessPlatform;

class FailingComponent final : public Component {
 public:
  std::string name() const override { return "broken"; }
  Result<void> initialize(const ShellHandle&, const nlohmann::json&) override { return fail("component broke"); }
};

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* env = std::getenv("PLYX_HEADLESS_SCENARIO");
  const std::string scenario = env ? env : "";
  HeadlessPlatform* platform = nullptr;

  ShellParts parts;
  parts.makePlatform = [&] {
    auto made = std::make_unique<HeadlessPlatform>();
    platform = made.get();
    return made;
  };
  parts.buildSettings = [] {
    return buildAppSettings(SettingsConstants{"https://app.test/", "https://updates.test/desktop/latest.json", "key"});
  };
  parts.setupHook = [](const ShellHandle&) -> Result<void> {
    say("setup");
    return {};
  };
  if (scenario == "component-fails") parts.builderComponents.push_back(std::make_shared<FailingComponent>());
  if (scenario == "settings-fail") parts.buildSettings = [] { return Result<AppSettings>(fail("bad constant")); };

  parts.onShellBuilt = [&](const ShellHandle& shell) {
    shell.onExitRequested([scenario](ExitRequest& request) {
      say("exit-requested");
      if (scenario == "close-prevented") request.prevent();
    });
    if (scenario == "window-fails") platform->failWindowCreation("no display available");
    // Runs on the loop's second turn, right after the ready event.
    shell.postToMain([&, shell] {
      say(("windows:" + std::to_string(shell.windowLabels().size())).c_str());
      auto* window = platform->window("Plyx");
      if (scenario == "close-button" && window) window->clickCloseButton();
      if (scenario == "close-window-item") platform->activatePredefined(platform::PredefinedItem::CloseWindow);
      if (scenario == "quit") platform->quit();
      if (scenario == "quit-item") platform->activatePredefined(platform::PredefinedItem::Quit);
      if (scenario == "close-prevented" && window) {
        window->clickCloseButton();
        shell.postToMain([&] {
          say("still-running");
          platform->quit();
        });
      }
    });
  };
  return runShell(std::move(parts));
}
