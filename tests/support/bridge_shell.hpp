#pragma once
// The whole shell on the headless backend, with the page bridge, running in
// this process on a thread of its own (that thread is its main thread). A test
// calls commands the way the page does, as scheme requests from the hosted
// origin with the process's invoke key, and reads what the page was sent on
// its channels.
//
//   plyx::test::BridgeShell shell({.components = {std::make_shared<update::Updater>()}});
//   auto answer = shell.call("plugin:updater|check", {{"target", "linux"}});
//   EXPECT_TRUE(answer.ok) << answer.value;

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/headless/headless_platform.hpp"
#include "app/shell_handle.hpp"
#include "app/startup.hpp"

namespace plyx::test {

class BridgeShell {
 public:
  struct Options {
    std::string appUrl = "https://app.test/";
    std::string updateEndpoint = "https://127.0.0.1:9/desktop/latest.json";
    std::string updatePubkey = "a2V5";
    std::string version = "0.1.0";
    // Registered after the bridge, like the product's updater.
    std::vector<std::shared_ptr<Component>> components;
    std::function<Result<void>(const ShellHandle&)> setupHook;
  };

  struct Answer {
    bool ok = false;            // the page would take the success path
    nlohmann::json value;       // the answer as the page reads it (JSON, or text)
    std::uint16_t status = 0;
    std::string rawBody;        // exactly as sent, for key-order checks
  };

  // Starts the shell and waits for its ready event; aborts the test program
  // when the shell ends before that.
  explicit BridgeShell(Options options);
  // Quits the shell and joins its thread.
  ~BridgeShell();
  BridgeShell(const BridgeShell&) = delete;
  BridgeShell& operator=(const BridgeShell&) = delete;

  const ShellHandle& handle() const { return *handle_; }
  const std::string& invokeKey() const { return invokeKey_; }

  // One call from the main web view's page; waits for the answer.
  Answer call(const std::string& command, const nlohmann::json& body,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Channel messages delivered to the page callback `id`, in delivery order
  // (inline JSON messages only), and whether the end marker came.
  std::vector<nlohmann::json> channelMessages(std::uint32_t id) const;
  bool channelEnded(std::uint32_t id) const;
  // Waits (bounded) until the channel's end marker has been delivered.
  bool waitForChannelEnd(std::uint32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Runs `task` on the shell's main thread and waits for it; also a barrier
  // behind everything posted to the main thread before.
  void onMain(std::function<void()> task) const;

  // Quits and returns the exit status (once).
  int quit();

 private:
  std::vector<std::string> scripts() const;

  platform::headless::HeadlessPlatform* platform_ = nullptr;
  std::optional<ShellHandle> handle_;
  std::string invokeKey_;
  std::thread thread_;
  std::optional<int> status_;
  int exitStatus_ = -1;
  std::uint32_t nextCallback_ = 1000;
};

}  // namespace plyx::test
