/*
 * Runs a complete headless shell on its own thread and lets a test thread act as the page. The
 * constructor blocks until the shell's loop has run a posted task, by which time the platform
 * pointer, handle and invoke key are set. Calls and script reads then hop to the main thread
 * through onMain(), and channel traffic is recovered by parsing the scripts the web view was
 * given. quit() ends the loop and joins the thread.
 */
#include "tests/support/bridge_shell.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/platform/headless/headless_web_view.hpp"
#include "app/settings.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/register_bridge.hpp"
#include "update/commands/updater_commands.hpp"

namespace plyx::test {
namespace {

std::string originOf(const std::string& appUrl) {
  // "https://host[:port]/" → "https://host[:port]"
  return appUrl.ends_with('/') ? appUrl.substr(0, appUrl.size() - 1) : appUrl;
}

// Keeps the same characters as JavaScript's encodeURIComponent and writes every other byte as two
// hex digits: ':' is 0x3A and '|' is 0x7C, so "plugin:echo|args" becomes "plugin%3Aecho%7Cargs".
// The unsigned loop variable keeps `c >> 4` within 0 to 15 for bytes above 0x7F.
std::string percentEncode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
        c == '(' || c == ')') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Compares names without regard to case and returns the first match. An absent header and an empty
// one both give an empty string.
std::string headerValue(const platform::HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return {};
}

}  // namespace

BridgeShell::BridgeShell(Options options) {
  std::promise<void> ready;
  auto readyFuture = ready.get_future();
  thread_ = std::thread([this, options = std::move(options), ready = std::move(ready)]() mutable {
    bool signalled = false;
    ShellParts parts;
    parts.makePlatform = [this] {
      auto made = std::make_unique<platform::headless::HeadlessPlatform>();
      // Only a borrowed pointer is kept; ownership goes to the shell with the return value.
      platform_ = made.get();
      return made;
    };
    parts.buildSettings = [options] {
      return buildAppSettings(
          SettingsConstants{options.appUrl, options.updateEndpoint, options.updatePubkey, options.version});
    };
    parts.registerBridge = [this](const ShellHandle& shell, std::span<const std::uint8_t, 16> key) {
      std::array<std::uint8_t, 16> bytes{};
      std::copy(key.begin(), key.end(), bytes.begin());
      invokeKey_ = bridge::InvokeKey::fromBytes(bytes).text();
      // The product's bridge: the updater's page commands act once an Updater is among the components.
      return bridge::registerBridge(shell, key, {.adapterFamilies = {std::make_shared<update::UpdaterCommands>()}});
    };
    parts.builderComponents = options.components;
    parts.setupHook = options.setupHook;
    parts.onShellBuilt = [&](const ShellHandle& shell) {
      handle_.emplace(shell);
      // The loop's first turn is the ready event; this runs right after it.
      shell.postToMain([&] {
        signalled = true;
        // Everything the test thread reads later was written before this, so the constructor's
        // wait also makes those writes visible to it.
        ready.set_value();
      });
    };
    exitStatus_ = runShell(std::move(parts));
    // If the thread just ended, the broken promise would wake the constructor's wait without an
    // exception, and the test would carry on with a dead shell.
    if (!signalled) {
      std::fprintf(stderr, "the test shell ended before it was ready (status %d)\n", exitStatus_);
      std::abort();
    }
  });
  readyFuture.wait();
}

BridgeShell::~BridgeShell() { (void)quit(); }

int BridgeShell::quit() {
  // The stored status makes later calls, including the destructor's, return at once; joining the
  // thread a second time would throw.
  if (status_) return *status_;
  handle_->postToMain([this] { platform_->quit(); });
  thread_.join();
  status_ = exitStatus_;
  return *status_;
}

// The references captured below stay valid because this waits for the task to finish. If the post
// is refused, the task is not run and the function returns quietly.
void BridgeShell::onMain(std::function<void()> task) const {
  std::promise<void> done;
  auto future = done.get_future();
  if (!handle_->postToMain([&] {
        task();
        done.set_value();
      }))
    return;
  future.wait();
}

BridgeShell::Answer BridgeShell::call(const std::string& command, const nlohmann::json& body,
                                      std::chrono::milliseconds timeout) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + percentEncode(command);
  // Each call takes two fresh ids: the first uses 1000 and 1001, the next 1002 and 1003.
  const auto callback = nextCallback_++;
  const auto error = nextCallback_++;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", originOf(handle_->settings().appUrl)},
                     {"Shell-Callback", std::to_string(callback)},
                     {"Shell-Error", std::to_string(error)},
                     {"Shell-Invoke-Key", invokeKey_}};
  const std::string text = body.dump();
  request.body.assign(text.begin(), text.end());

  std::future<platform::SchemeResponse> reply;
  onMain([&] { reply = platform_->webViews().front()->sendSchemeRequest(std::move(request)); });
  Answer answer;
  // The future stays invalid when onMain() could not post the request, so valid() must be tested
  // before waiting. Either failure leaves `ok` false and `status` 0.
  if (!reply.valid() || reply.wait_for(timeout) != std::future_status::ready) {
    answer.value = "the call got no answer in time";
    return answer;
  }
  const auto response = reply.get();
  answer.status = response.status;
  answer.rawBody.assign(response.body.begin(), response.body.end());
  // Success is read from this header, not from the HTTP status.
  answer.ok = headerValue(response.headers, "Shell-Response") == "ok";
  const auto type = headerValue(response.headers, "Content-Type");
  // The prefix test also accepts a type with parameters such as a charset. Parsing runs with
  // exceptions off, so malformed JSON yields a discarded value instead of throwing.
  if (type.starts_with("application/json"))
    answer.value = nlohmann::json::parse(answer.rawBody, nullptr, false);
  else
    answer.value = answer.rawBody;
  // Scripts the command posted before answering reach the page first.
  onMain([] {});
  return answer;
}

std::vector<std::string> BridgeShell::scripts() const {
  std::vector<std::string> scripts;
  onMain([&] { scripts = platform_->webViews().front()->evaluatedScripts(); });
  return scripts;
}

std::vector<nlohmann::json> BridgeShell::channelMessages(std::uint32_t id) const {
  const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", { message: ";
  std::vector<nlohmann::json> messages;
  for (const auto& script : scripts()) {
    if (!script.starts_with(prefix)) continue;
    // Searches from the back because the message itself may contain ", index: ". For id 7, a
    // script going on with `{"a":1}, index: 0` gives `{"a":1}`; the comma after the id in the
    // prefix keeps 7 from matching 70.
    const auto end = script.rfind(", index: ");
    if (end == std::string::npos || end < prefix.size()) continue;
    messages.push_back(nlohmann::json::parse(script.substr(prefix.size(), end - prefix.size()), nullptr, false));
  }
  return messages;
}

bool BridgeShell::channelEnded(std::uint32_t id) const {
  const std::string marker = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", { end: true";
  for (const auto& script : scripts())
    if (script.starts_with(marker)) return true;
  return false;
}

bool BridgeShell::waitForChannelEnd(std::uint32_t id, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (channelEnded(id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches an end marker that arrived during the final sleep, and gives a zero
  // timeout one check.
  return channelEnded(id);
}

}  // namespace plyx::test
