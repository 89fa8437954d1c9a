#pragma once
// The one in-process test shell: the whole shell on the headless backend,
// started as the program starts it (settings thread, default application
// menu, the bridge with every built-in family and the updater's page
// commands, components, the ready event making window "main"), with a known
// invoke key and its event loop on a thread of its own (that thread is its
// main thread). Tests act as the page of window "main" and as the user.
//
//   plyx::test::TestShell shell({.components = {std::make_shared<update::Updater>()}});
//   auto answer = shell.call("plugin:updater|check", {{"target", "linux"}});
//   EXPECT_TRUE(answer.ok) << answer.value;

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_web_view.hpp"
#include "app/shell_handle.hpp"

namespace plyx::test {

// The invoke key of every test shell.
inline constexpr std::array<std::uint8_t, 16> testKeyBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
std::string testKeyText();

class TestShell {
 public:
  struct Options {
    std::string appUrl = "https://app.test/";
    std::string updateEndpoint = "https://127.0.0.1:9/desktop/latest.json";
    std::string updatePubkey = "a2V5";
    std::string version = "0.1.0";
    // The test-only `echo` family (tests/support/bridge_echo_family.hpp), granted to window "main".
    bool echoFamily = true;
    // Registered after the bridge, like the product's updater.
    std::vector<std::shared_ptr<Component>> components;
    std::function<Result<void>(const ShellHandle&)> setupHook;
  };

  // One answer as the page sees it on the scheme carrier.
  struct Answer {
    bool ok = false;       // the page would take the success path
    nlohmann::json value;  // the answer as the page reads it (JSON, or text)
    std::uint16_t status = 0;
    std::string text;      // the body exactly as sent, for key-order checks
  };

  TestShell() : TestShell(Options{}) {}
  // Starts the shell and waits for its ready event; aborts the test program
  // when the shell ends before that.
  explicit TestShell(Options options);
  // Quits the shell; its state is released on its own thread, which is then joined.
  ~TestShell();
  TestShell(const TestShell&) = delete;
  TestShell& operator=(const TestShell&) = delete;

  const ShellHandle& shell() const { return *shell_; }
  // The backend and the main window's web view; their test controls are for the main thread.
  platform::headless::HeadlessPlatform& platform() { return *platform_; }
  platform::headless::HeadlessWebView& view() { return *view_; }
  std::string invokeKey() const { return testKeyText(); }

  // One call of `command` ("plugin:window|title") from the main web view's page; waits for the answer.
  Answer call(const std::string& command, const nlohmann::json& body = nlohmann::json::object(),
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends a scheme request as the page; nothing when it is not answered in time.
  std::optional<platform::SchemeResponse> send(platform::SchemeRequest request,
                                               std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Posts a message as the page; the scripts it caused, once the main thread's queue has run.
  std::vector<std::string> post(const std::string& body, const std::string& frame = "https://app.test/");

  // Scripts evaluated in the main web view since `before`, after everything queued so far has run.
  std::vector<std::string> scriptsSince(std::size_t before);
  std::size_t scriptCount();

  // Channel messages delivered to the page callback `id`, in delivery order
  // (inline JSON messages only), and whether the end marker came.
  std::vector<nlohmann::json> channelMessages(std::uint32_t id);
  bool channelEnded(std::uint32_t id);
  // Waits (bounded) until the channel's end marker has been delivered.
  bool waitForChannelEnd(std::uint32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Runs `task` on the shell's main thread and returns its result; also a
  // barrier behind everything posted to the main thread before.
  template <class F>
  auto onMain(F&& task) const {
    return *shell_->runOnMain(std::forward<F>(task));
  }
  void flush() const { (void)shell_->runOnMain([] {}); }

  // Quits and returns the exit status (once); the state stays readable until destruction.
  int quit();

 private:
  platform::headless::HeadlessPlatform* platform_ = nullptr;
  platform::headless::HeadlessWebView* view_ = nullptr;
  std::optional<ShellHandle> shell_;
  std::thread thread_;
  std::promise<void> ended_;    // the shell's event loop has ended
  std::future<void> endedFuture_;
  std::promise<void> release_;  // the test is done with the shell's state
  std::optional<int> status_;
  int exitStatus_ = -1;
  std::uint32_t nextCallback_ = 1000;
};

inline std::ostream& operator<<(std::ostream& out, const TestShell::Answer& answer) {
  return out << (answer.ok ? "ok " : "error ") << answer.text;
}

// A POST from the hosted page with the right key and the given command path, body and type.
platform::SchemeRequest pagePost(std::string path, std::string body = "{}",
                                 std::optional<std::string> contentType = "application/json");
std::string bodyText(const platform::SchemeResponse& response);
// The header's value as sent, or "<absent>".
std::string headerOf(const platform::SchemeResponse& response, std::string_view name);

}  // namespace plyx::test
