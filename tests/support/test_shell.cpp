/*
 * Runs a whole shell on its own thread and lets the test thread drive it through tasks on the
 * shell's main thread. The constructor returns once the first posted task has recorded the web
 * view. From then on call() builds a request as the page would, send() passes it to the view and
 * waits, and the script helpers read what the view has evaluated. Shutdown takes two steps: quit()
 * ends the event loop but keeps the state readable, then the destructor sets release_ so the
 * thread can drop the state and be joined.
 */
#include "tests/support/test_shell.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/settings.hpp"
#include "app/startup.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/register_bridge.hpp"
#include "tests/support/bridge_echo_family.hpp"
#include "product/product_shell.hpp"

namespace plyx::test {
namespace {

std::string originOf(const std::string& appUrl) {
  // "https://host[:port]/" → "https://host[:port]"
  return appUrl.ends_with('/') ? appUrl.substr(0, appUrl.size() - 1) : appUrl;
}

// Escapes what JavaScript's encodeURIComponent escapes, byte by byte: "plugin:window|title"
// becomes "plugin%3Awindow%7Ctitle". The bytes are unsigned because a negative value would break
// both isalnum() and the index into `hex`.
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

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Ignores case in the name and returns the first match, or an empty string when there is none;
// headerOf() below compares exactly.
std::string headerValue(const platform::HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) return value;
  return {};
}

}  // namespace

std::string testKeyText() { return bridge::InvokeKey::fromBytes(testKeyBytes).text(); }

TestShell::TestShell(Options options) : endedFuture_(ended_.get_future()) {
  std::promise<void> ready;
  auto readyFuture = ready.get_future();
  auto released = release_.get_future();
  thread_ = std::thread([this, options = std::move(options), ready = std::move(ready),
                         released = std::move(released)]() mutable {
    bool signalled = false;
    ShellParts parts;
    parts.makePlatform = [this] {
      auto made = std::make_unique<platform::headless::HeadlessPlatform>();
      // The shell takes ownership of the backend; this plain pointer stays usable only while the
      // shell's state is kept alive.
      platform_ = made.get();
      return made;
    };
    parts.buildSettings = [options] {
      return buildAppSettings(
          SettingsConstants{options.appUrl, options.updateEndpoint, options.updatePubkey, options.version});
    };
    // The key the shell passes in is ignored in favour of testKeyBytes, so that call() and
    // pagePost() can send a key known beforehand.
    parts.registerBridge = [echo = options.echoFamily](const ShellHandle& shell, std::span<const std::uint8_t, 16>) {
      // The product's bridge: the updater's page commands act once an Updater is among the components.
      bridge::BridgeOptions bridgeOptions{.adapterFamilies = pageCommandAdapters()};
      if (echo) {
        bridgeOptions.extraFamilies.push_back(std::make_shared<testing::EchoFamily>());
        bridgeOptions.authority = testing::echoAuthority();
      }
      return bridge::registerBridge(shell, testKeyBytes, std::move(bridgeOptions));
    };
    parts.builderComponents = options.components;
    parts.setupHook = options.setupHook;
    // Capturing by reference is fine here: `signalled` and `ready` live in this thread's function,
    // which stays inside runShell() while the loop runs.
    parts.onShellBuilt = [&](const ShellHandle& shell) {
      shell_.emplace(shell);
      // The loop's first turn is the ready event, which makes the windows; this runs right after it.
      shell.postToMain([&] {
        const auto views = platform_->webViews();
        view_ = views.empty() ? nullptr : views.front();
        signalled = true;
        // Set last, so the constructor wakes up only when platform_, shell_ and view_ are in
        // place.
        ready.set_value();
      });
    };
    exitStatus_ = runShell(std::move(parts));
    // Going on would hang the test: this thread would wait for release_, which the destructor
    // sets, while the constructor still waits for `ready`.
    if (!signalled) {
      std::fprintf(stderr, "the test shell ended before it was ready (status %d)\n", exitStatus_);
      std::abort();
    }
    // Comes after exitStatus_ is written, since quit() reads that as soon as this wait ends.
    ended_.set_value();
    // The test may still read the shell's state; once it is done, the last
    // reference goes here, so the backend dies on the thread it lived on.
    released.wait();
    shell_.reset();
  });
  readyFuture.wait();
}

TestShell::~TestShell() {
  (void)quit();
  // Only after quit(), which still needs shell_ and platform_; from here on the thread may destroy
  // them.
  release_.set_value();
  thread_.join();
}

int TestShell::quit() {
  // The destructor calls quit() again after a test has done so; the stored status avoids posting
  // to a loop that has ended.
  if (status_) return *status_;
  shell_->postToMain([this] { platform_->quit(); });
  endedFuture_.wait();
  status_ = exitStatus_;
  return *status_;
}

TestShell::Answer TestShell::call(const std::string& command, const nlohmann::json& body,
                                  std::chrono::milliseconds timeout) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + percentEncode(command);
  // Each call uses two fresh ids, 1000 and 1001 for the first, so that answers to different calls
  // cannot be confused.
  const auto callback = nextCallback_++;
  const auto error = nextCallback_++;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", originOf(shell_->settings().appUrl)},
                     {"Shell-Callback", std::to_string(callback)},
                     {"Shell-Error", std::to_string(error)},
                     {"Shell-Invoke-Key", testKeyText()}};
  const std::string text = body.dump();
  request.body.assign(text.begin(), text.end());

  Answer answer;
  const auto response = send(std::move(request), timeout);
  if (!response) {
    // On a timeout `ok` stays false and `status` 0; the reason is in `value`, while `text` stays
    // empty.
    answer.value = "the call got no answer in time";
    return answer;
  }
  answer.status = response->status;
  answer.text = bodyText(*response);
  answer.ok = headerValue(response->headers, "Shell-Response") == "ok";
  // Malformed JSON gives a discarded value here instead of an exception.
  if (headerValue(response->headers, "Content-Type").starts_with("application/json"))
    answer.value = nlohmann::json::parse(answer.text, nullptr, false);
  else
    answer.value = answer.text;
  // Scripts the command posted before answering reach the page first.
  flush();
  return answer;
}

std::optional<platform::SchemeResponse> TestShell::send(platform::SchemeRequest request,
                                                        std::chrono::milliseconds wait) {
  // Only the sending happens on the main thread. The wait for the answer is on the test's thread,
  // which leaves the loop free to produce it.
  auto future = onMain([&] { return view_->sendSchemeRequest(std::move(request)); });
  if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the shell dropped the request without answering
  }
}

std::vector<std::string> TestShell::post(const std::string& body, const std::string& frame) {
  const auto before = scriptCount();
  onMain([&] { view_->postMessage(body, frame); });
  return scriptsSince(before);
}

std::vector<std::string> TestShell::scriptsSince(std::size_t before) {
  const auto all = onMain([this] { return view_->evaluatedScripts(); });
  // A count beyond the end gives an empty list: with before = 5 and 3 scripts, the range starts
  // and ends at 3.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
}

std::size_t TestShell::scriptCount() {
  return onMain([this] { return view_->evaluatedScripts().size(); });
}

// Cuts the JSON out of the script text. For id 7, a script that starts with the prefix and goes on
// {"a":1}, index: 0 yields {"a":1}. The comma after the id keeps 7 from matching 70.
std::vector<nlohmann::json> TestShell::channelMessages(std::uint32_t id) {
  const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", { message: ";
  std::vector<nlohmann::json> messages;
  for (const auto& script : scriptsSince(0)) {
    if (!script.starts_with(prefix)) continue;
    // Searched from the back, because the message may itself contain this text.
    const auto end = script.rfind(", index: ");
    if (end == std::string::npos || end < prefix.size()) continue;
    messages.push_back(nlohmann::json::parse(script.substr(prefix.size(), end - prefix.size()), nullptr, false));
  }
  return messages;
}

bool TestShell::channelEnded(std::uint32_t id) {
  const std::string marker = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", { end: true";
  for (const auto& script : scriptsSince(0))
    if (script.starts_with(marker)) return true;
  return false;
}

bool TestShell::waitForChannelEnd(std::uint32_t id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (channelEnded(id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches a marker that came during the final sleep, and gives a timeout of 0 a
  // single check.
  return channelEnded(id);
}

// Unlike call(), this puts `path` into the address as given, so the caller does any escaping.
// Passing nullopt as the type leaves the Content-Type header out altogether.
platform::SchemeRequest pagePost(std::string path, std::string body, std::optional<std::string> contentType) {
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

std::string bodyText(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string headerOf(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<absent>";
}

}  // namespace plyx::test
