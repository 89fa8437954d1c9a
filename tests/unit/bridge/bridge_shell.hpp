#pragma once
// A shell on the headless backend with the page bridge and the test-only echo
// family registered, its event loop running on a thread of its own (the
// shell's main thread) and window "main" created. Tests act as the page.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_web_view.hpp"
#include "app/shell_handle.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/register_bridge.hpp"
#include "tests/support/bridge_echo_family.hpp"

namespace plyx::testing {

inline constexpr std::array<std::uint8_t, 16> testKeyBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

inline std::string testKeyText() { return bridge::InvokeKey::fromBytes(testKeyBytes).text(); }

class BridgeShell {
 public:
  explicit BridgeShell(std::string appUrl = "https://app.test/") : shell_(makeShell(appUrl)) {
    bridge::BridgeOptions options;
    options.extraFamilies.push_back(std::make_shared<EchoFamily>());
    options.authority = echoAuthority();
    const auto registered = bridge::registerBridge(shell_, testKeyBytes, std::move(options));
    EXPECT_TRUE(registered) << (registered ? "" : registered.error().message);
    std::promise<void> ready;
    auto readyFuture = ready.get_future();
    loop_ = std::thread([this, &ready] {
      shell_.setMainThread(std::this_thread::get_id());
      platform::AppCallbacks callbacks;
      callbacks.ready = [this, &ready] {
        const auto created = createWindowFromRecord(shell_, shell_.settings().windows.front());
        EXPECT_TRUE(created);
        view_ = platform_->webViews().front();
        ready.set_value();
      };
      (void)platform_->loop().run(std::move(callbacks));
    });
    readyFuture.wait();
  }

  ~BridgeShell() {
    platform_->loop().stop(0);
    loop_.join();
  }

  const ShellHandle& shell() const { return shell_; }
  platform::headless::HeadlessWebView& view() { return *view_; }

  // Sends a scheme request as the page and waits for the answer.
  std::optional<platform::SchemeResponse> send(platform::SchemeRequest request,
                                               std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    auto future = *shell_.runOnMain([&] { return view_->sendSchemeRequest(std::move(request)); });
    if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the shell dropped the request without answering
    }
  }

  // Posts a message as the page; the scripts it caused, once the main thread's queue has run.
  std::vector<std::string> post(const std::string& body, const std::string& frame = "https://app.test/") {
    const auto before = view_->evaluatedScripts().size();
    (void)shell_.runOnMain([&] { view_->postMessage(body, frame); });
    return scriptsSince(before);
  }

  // Scripts evaluated since `before`, after everything queued so far has run.
  std::vector<std::string> scriptsSince(std::size_t before) {
    flush();
    auto all = view_->evaluatedScripts();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

  void flush() { (void)shell_.runOnMain([] {}); }

 private:
  ShellHandle makeShell(const std::string& appUrl) {
    auto settings = buildAppSettings(SettingsConstants{appUrl, "https://updates.test/desktop/latest.json", "key"});
    EXPECT_TRUE(settings);
    auto owned = std::make_unique<platform::headless::HeadlessPlatform>();
    platform_ = owned.get();
    return ShellHandle::create(std::move(*settings), std::move(owned));
  }

  platform::headless::HeadlessPlatform* platform_ = nullptr;
  ShellHandle shell_;
  std::thread loop_;
  platform::headless::HeadlessWebView* view_ = nullptr;
};

// A POST from the hosted page with the right key and the given command path, body and type.
inline platform::SchemeRequest pagePost(std::string path, std::string body = "{}",
                                        std::optional<std::string> contentType = "application/json") {
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + path;
  if (contentType) request.headers.emplace_back("Content-Type", *contentType);
  request.headers.emplace_back("Origin", "https://app.test");
  request.headers.emplace_back("Shell-Callback", "11");
  request.headers.emplace_back("Shell-Error", "22");
  request.headers.emplace_back("Shell-Invoke-Key", testKeyText());
  request.body.assign(body.begin(), body.end());
  return request;
}

inline std::string bodyText(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

inline std::string headerOf(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<absent>";
}

}  // namespace plyx::testing
