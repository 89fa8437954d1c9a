#pragma once
// The whole shell on the headless backend, started as the program starts it
// (default application menu, compiled access table, the bridge with every
// built-in family, menu events routed to the shell) but with a known invoke
// key, its event loop on a thread of its own. Tests act as the page of window
// "main" and as the user.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_web_view.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "app/startup.hpp"
#include "bridge/register_bridge.hpp"
#include "tests/unit/bridge/bridge_shell.hpp"

namespace plyx::testing {

// One answer as the page sees it on the scheme carrier.
struct PageAnswer {
  bool ok = false;
  nlohmann::json value;  // the answer's JSON; for a failure usually the message text
  std::string text;      // the body as sent, for key-order checks
};

inline std::ostream& operator<<(std::ostream& out, const PageAnswer& answer) {
  return out << (answer.ok ? "ok " : "error ") << answer.text;
}

class PageShell {
 public:
  PageShell() {
    std::promise<ShellHandle> built;
    auto handle = built.get_future();
    thread_ = std::thread([this, &built] {
      ShellParts parts;
      parts.makePlatform = [this] {
        auto made = std::make_unique<platform::headless::HeadlessPlatform>();
        platform_ = made.get();
        return made;
      };
      parts.buildSettings = [] {
        return buildAppSettings(SettingsConstants{"https://app.test/", "https://updates.test/desktop/latest.json", "k"});
      };
      parts.registerBridge = [](const ShellHandle& shell, std::span<const std::uint8_t, 16>) {
        return bridge::registerBridge(shell, testKeyBytes);
      };
      parts.onShellBuilt = [this, &built](const ShellHandle& shell) {
        // Runs after the ready event has made the main window.
        shell.postToMain([this, &built, shell] {
          view_ = platform_->webViews().front();
          built.set_value(shell);
        });
      };
      status_ = runShell(std::move(parts));
    });
    shell_ = handle.get();
  }

  ~PageShell() {
    (void)shell_->runOnMain([this] { platform_->quit(); });
    thread_.join();
  }

  const ShellHandle& shell() const { return *shell_; }
  platform::headless::HeadlessPlatform& platform() { return *platform_; }
  platform::headless::HeadlessWebView& view() { return *view_; }

  // Calls `plugin:<command>` as the hosted page and waits for the answer.
  PageAnswer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    auto request = pagePost(command, args.dump());
    auto future = *shell_->runOnMain([&] { return view().sendSchemeRequest(std::move(request)); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << command << " was not answered";
      return {};
    }
    const auto reply = future.get();
    PageAnswer answer;
    answer.ok = headerOf(reply, "Shell-Response") == "ok";
    answer.text = bodyText(reply);
    answer.value = nlohmann::json::parse(answer.text, nullptr, false);
    if (answer.value.is_discarded()) answer.value = answer.text;
    return answer;
  }

  // Runs on the main thread (the platform's test controls are for it alone).
  template <class F>
  auto onMain(F&& f) {
    return *shell_->runOnMain(std::forward<F>(f));
  }

  // Scripts the page has been handed since `before`, once the main thread's queue has run.
  std::vector<std::string> scriptsSince(std::size_t before) {
    (void)shell_->runOnMain([] {});
    auto all = view().evaluatedScripts();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
  std::size_t scriptCount() { return view().evaluatedScripts().size(); }

 private:
  platform::headless::HeadlessPlatform* platform_ = nullptr;
  platform::headless::HeadlessWebView* view_ = nullptr;
  std::optional<ShellHandle> shell_;
  std::thread thread_;
  int status_ = -1;
};

}  // namespace plyx::testing
