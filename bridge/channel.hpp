#pragma once
// Page channels: a command streams any number of messages to one page callback.
// Small messages travel inside the evaluated script; large ones wait in the
// ChannelDataQueue until the page fetches them with plugin:__SHELL_CHANNEL__|fetch.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "bridge/call.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

inline constexpr std::string_view channelFamilyName = "__SHELL_CHANNEL__";
inline constexpr std::string_view channelReferencePrefix = "__CHANNEL__:";
// Messages up to these sizes are inlined into the script.
inline constexpr std::size_t channelJsonInlineMax = 8191;
inline constexpr std::size_t channelBytesInlineBelow = 1024;

// A channel message: JSON text, or raw bytes.
using ChannelPayload = std::variant<std::string, std::vector<std::uint8_t>>;

// Process-wide parking place of large channel messages, by data id. Each
// entry belongs to the web view it was sent to: only that web view may fetch
// it, and it is dropped once that web view is gone. Data ids are drawn at
// random, so a page cannot take another's data by counting.
class ChannelDataQueue {
 public:
  // Draws data ids; the system's random source unless a test gives another.
  using IdSource = std::uint32_t (*)();
  explicit ChannelDataQueue(IdSource ids = nullptr);

  static ChannelDataQueue& global();

  std::uint32_t push(ChannelPayload payload, std::weak_ptr<const ShellWebView> owner);
  // Removes and returns the entry when it is queued for `caller`; nothing otherwise.
  std::optional<ChannelPayload> take(std::uint32_t id, const ShellWebView& caller);
  std::size_t size() const;

 private:
  struct Entry {
    ChannelPayload payload;
    std::weak_ptr<const ShellWebView> owner;
  };
  // Entries of web views that are gone; called under the lock at every use.
  void dropOrphans() const;

  IdSource ids_;
  mutable std::mutex mutex_;
  mutable std::map<std::uint32_t, Entry> entries_;
};

// The script that delivers message number `index` to the page callback `id`;
// a large payload is queued first, for `owner`, and the script fetches it.
std::string channelMessageScript(CallbackId id, std::uint64_t index, ChannelPayload payload, ChannelDataQueue& queue,
                                 std::weak_ptr<const ShellWebView> owner);
std::string channelEndScript(CallbackId id, std::uint64_t messagesSent);

// The shell side of one channel. Copies share the message counter; when the
// last copy goes, the page gets the end marker.
class PageChannel {
 public:
  PageChannel(ShellHandle shell, std::weak_ptr<ShellWebView> webview, CallbackId id,
              ChannelDataQueue& queue = ChannelDataQueue::global());

  CallbackId id() const { return state_->id; }
  // Fails only when the script cannot be handed to the web view.
  Result<void> send(const nlohmann::json& value) const { return sendPayload(toJsonText(value)); }
  Result<void> sendJsonText(std::string json) const { return sendPayload(std::move(json)); }
  Result<void> sendBytes(std::vector<std::uint8_t> bytes) const { return sendPayload(std::move(bytes)); }

 private:
  Result<void> sendPayload(ChannelPayload payload) const;

  struct State {
    // Weak: a task that keeps a channel (a download's progress) must not be
    // what keeps the shell alive, or the shell would be released on its thread.
    WeakShellHandle shell;
    std::weak_ptr<ShellWebView> webview;
    CallbackId id;
    ChannelDataQueue* queue;
    std::atomic<std::uint64_t> counter{0};
    ~State();
  };
  std::shared_ptr<State> state_;
};

// The callback id of a channel reference "__CHANNEL__:<id>".
Result<CallbackId> parseChannelReference(std::string_view text);

// A channel argument of a command, bound to the calling web view.
Result<PageChannel> channelArg(const CommandCall& call, std::string_view key);

// The channel component: answers plugin:__SHELL_CHANNEL__|fetch from the queue.
class ChannelFamily final : public Family {
 public:
  explicit ChannelFamily(ChannelDataQueue& queue = ChannelDataQueue::global()) : queue_(queue) {}
  std::string name() const override { return std::string(channelFamilyName); }
  bool handle(const CommandCall& call) override;

 private:
  ChannelDataQueue& queue_;
};

}  // namespace plyx::bridge
