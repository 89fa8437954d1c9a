/*
 * Streams numbered messages from native code to one page callback by evaluating scripts in its web
 * view. Each send takes the next index from the state that copies of a channel share, then either
 * writes the message into the script or parks it in the queue under a fresh id. For a parked
 * message the page calls back with that id, and the family's handler takes the entry out and
 * answers with it. When the last copy of a channel is destroyed, a closing script reports how many
 * indexes were used.
 */
#include "bridge/channel.hpp"

#include <array>
#include <cstdlib>

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"
#include "bridge/decimal.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/page_eval.hpp"
#include "bridge/page_scripts.hpp"
#include "core/try.hpp"

namespace plyx::bridge {

namespace {

std::uint32_t randomDataId() {
  std::array<std::uint8_t, 4> bytes{};
  // The source fails only where the process could not have made its invoke key.
  if (!InvokeKey::systemRandom(bytes)) std::abort();
  // Lowest byte first: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. Widening before the shift keeps
  // the top byte out of a signed int's sign bit.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

ChannelDataQueue::ChannelDataQueue(IdSource ids) : ids_(ids ? ids : &randomDataId) {}

ChannelDataQueue& ChannelDataQueue::global() {
  static ChannelDataQueue queue;
  return queue;
}

// The caller must hold mutex_, which is not recursive, so this takes no lock itself. The map is
// mutable so that size() can prune too.
void ChannelDataQueue::dropOrphans() const {
  std::erase_if(entries_, [](const auto& entry) { return entry.second.owner.expired(); });
}

std::uint32_t ChannelDataQueue::push(ChannelPayload payload, std::weak_ptr<const ShellWebView> owner) {
  std::lock_guard lock(mutex_);
  dropOrphans();
  // An id still in use is drawn again, because emplace would keep the old entry and lose the new
  // payload. This runs under the lock, so the id source must sooner or later yield a free id.
  std::uint32_t id = ids_();
  while (entries_.contains(id)) id = ids_();
  entries_.emplace(id, Entry{std::move(payload), std::move(owner)});
  return id;
}

// An unknown id and another web view's id give the same empty result, and the latter's entry stays
// queued for its owner.
std::optional<ChannelPayload> ChannelDataQueue::take(std::uint32_t id, const ShellWebView& caller) {
  std::lock_guard lock(mutex_);
  dropOrphans();
  const auto it = entries_.find(id);
  // Owners are compared by address. One that expired since the pruning locks to null, which never
  // equals &caller.
  if (it == entries_.end() || it->second.owner.lock().get() != &caller) return std::nullopt;
  auto payload = std::move(it->second.payload);
  entries_.erase(it);
  return payload;
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  dropOrphans();
  return entries_.size();
}

namespace {

// Leaves the call open after the first argument; the caller appends the message object and the
// closing parenthesis.
std::string prefix(CallbackId id) { return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", "; }

}  // namespace

// The limits differ by one in kind: JSON of 8191 bytes is still inlined and 8192 is queued, while
// 1023 raw bytes are inlined and 1024 are queued.
std::string channelMessageScript(CallbackId id, std::uint64_t index, ChannelPayload payload, ChannelDataQueue& queue,
                                 std::weak_ptr<const ShellWebView> owner) {
  const auto indexText = std::to_string(index);
  // The text goes into the script unescaped as a JavaScript expression, so it must already be
  // valid JSON.
  if (const auto* json = std::get_if<std::string>(&payload); json && json->size() <= channelJsonInlineMax)
    return prefix(id) + "{ message: " + *json + ", index: " + indexText + " })";
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&payload);
      bytes && bytes->size() < channelBytesInlineBelow) {
    // Bytes 1, 2, 255 become [1,2,255]; an empty payload becomes [] and so an empty buffer.
    std::string array = "[";
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      if (i) array += ',';
      array += std::to_string((*bytes)[i]);
    }
    array += ']';
    return prefix(id) + "{ message: new Uint8Array(" + array + ").buffer, index: " + indexText + " })";
  }
  // Neither branch above moved from the payload, so it is still whole here. It is queued before
  // the script exists, so the data is waiting whenever the page asks for it.
  const auto dataId = queue.push(std::move(payload), std::move(owner));
  // Loaded once and reused; the values given to render() follow the order of these three names.
  static const auto fetchScript =
      ScriptTemplate::load("channel_fetch.js", {"__SHELL_DATA_ID__", "__SHELL_CALLBACK_ID__", "__SHELL_INDEX__"});
  // The template is compiled in; one that does not load is a fault of the build.
  if (!fetchScript) std::abort();
  return fetchScript->render({std::to_string(dataId), std::to_string(id), indexText});
}

// Indexes start at 0, so after messages 0, 1 and 2 the end marker carries 3, one past the last
// message.
std::string channelEndScript(CallbackId id, std::uint64_t messagesSent) {
  return prefix(id) + "{ end: true, index: " + std::to_string(messagesSent) + " })";
}

// The queue is kept as a plain pointer and must outlive the last copy of the channel.
PageChannel::PageChannel(ShellHandle shell, std::weak_ptr<ShellWebView> webview, CallbackId id,
                         ChannelDataQueue& queue)
    : state_(std::make_shared<State>(WeakShellHandle(shell), std::move(webview), id, &queue)) {}

Result<void> PageChannel::sendPayload(ChannelPayload payload) const {
  // The atomic step gives concurrent senders distinct indexes, but their scripts may be handed
  // over in another order; the index is what tells the page the true one.
  const auto index = state_->counter.fetch_add(1);
  return evaluateInPage(state_->shell, state_->webview,
                        channelMessageScript(state_->id, index, std::move(payload), *state_->queue,
                                             state_->webview));
}

// Runs on whichever thread drops the last copy. No sender is left by then, so the counter is
// final, and a destructor has nobody to give a failure to.
PageChannel::State::~State() {
  (void)evaluateInPage(shell, webview, channelEndScript(id, counter.load()));
}

// "__CHANNEL__:12" gives 12; a missing prefix, an empty id, "-1" or 4294967296 gives the error,
// which quotes the whole text.
Result<CallbackId> parseChannelReference(std::string_view text) {
  const auto bad = [&] {
    return fail("invalid channel value `" + std::string(text) + "`, expected a string in the `__CHANNEL__:ID` format");
  };
  if (!text.starts_with(channelReferencePrefix)) return bad();
  const auto id = parseDecimalU32(text.substr(channelReferencePrefix.size()));
  if (!id) return bad();
  return *id;
}

Result<PageChannel> channelArg(const CommandCall& call, std::string_view key) {
  const auto text = PLYX_TRY(arg<std::string>(call, key));
  // Uses the default global queue, so the family that answers the fetch must be built on that same
  // queue.
  return PageChannel(call.shell, call.webview, PLYX_TRY(parseChannelReference(text)));
}

namespace {

// The page fetches a large message by the data id in its header.
void fetchChannelData(const CommandCall& call, ChannelDataQueue& queue) {
  const auto* header = findHeader(call.headers, "Shell-Channel-Id");
  const auto id = header ? parseDecimalU32(*header) : std::nullopt;
  if (!id) return call.resolver.reject("missing channel id header");
  // Taking removes the entry before the answer is sent, so a second fetch of the same id is
  // rejected.
  auto payload = queue.take(*id, *call.webview);
  if (!payload) return call.resolver.reject("data not found");
  if (auto* json = std::get_if<std::string>(&*payload)) {
    call.resolver.respond(BridgeResponse::ok(std::move(*json)));
  } else {
    call.resolver.resolveBytes(std::move(std::get<std::vector<std::uint8_t>>(*payload)));
  }
}

// Exempt from access control: the manifests do not describe this family.
constexpr Command<ChannelDataQueue> channelCommands[] = {
    {"fetch", fetchChannelData, Grant::onRequest},
};

}  // namespace

bool ChannelFamily::handle(const CommandCall& call) { return runCommand(channelCommands, call, queue_); }

}  // namespace plyx::bridge
