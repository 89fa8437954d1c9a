#include "update/commands/updater_commands.hpp"

#include <memory>
#include <utility>

#include "app/task_pool.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "update/commands/header_pairs_argument.hpp"
#include "update/download.hpp"
#include "update/install/install.hpp"
#include "update/commands/page_resources.hpp"

namespace plyx::update {
namespace {

using bridge::CallResolver;
using bridge::CommandCall;

// Resource tables are touched on the main thread only: a pool thread must
// never hold the last reference to a web view, whose platform object belongs
// to the main thread. Lookups run in handle(), insertions and removals are
// posted back.
using WeakView = std::weak_ptr<ShellWebView>;

constexpr std::string_view webviewGone = "failed to acquire webview reference";

// Answers from a pool task go through the main thread while the shell lives;
// once it is gone the page that asked is gone with it.
template <class F>
void postToMainIfAlive(const WeakShellHandle& weak, F&& answer) {
  weak.postToMain(std::forward<F>(answer));
}

// Reads one argument into `out`; on failure answers the call and says so.
template <class T>
bool read(const CommandCall& call, std::string_view key, std::optional<T>& out) {
  auto value = bridge::optionalArg<T>(call, key);
  if (!value) return call.reject(value.error()), false;
  out = std::move(*value);
  return true;
}
template <class T>
bool readRequired(const CommandCall& call, std::string_view key, T& out) {
  auto value = bridge::arg<T>(call, key);
  if (!value) return call.reject(value.error()), false;
  out = std::move(*value);
  return true;
}

void check(const CommandCall& call) {
  PageCheckArguments arguments;
  if (!read(call, "headers", arguments.headers) || !read(call, "timeout", arguments.timeoutMs) ||
      !read(call, "proxy", arguments.proxy) || !read(call, "target", arguments.target) ||
      !read(call, "allowDowngrades", arguments.allowDowngrades))
    return;
  auto options = pageCheckOptions(arguments);
  if (!options) return call.resolver.reject(options.error().message);

  // Built here, on the main thread, so the task needs only a weak hold on the
  // shell: a task's last strong handle would end the shell on a pool thread.
  auto checker = buildChecker(call.shell, std::move(*options));
  if (!checker) return call.resolver.reject(checker.error().message);
  TaskPool::shared().spawn([shell = WeakShellHandle(call.shell), view = WeakView(call.webview), resolver = call.resolver,
                            checker = std::make_shared<const UpdateChecker>(std::move(*checker))]() mutable {
    auto found = checker->check();
    if (!found) return resolver.reject(found.error().message);
    if (!*found) return resolver.resolve(nullptr);
    auto stored = std::make_shared<FoundUpdate>(std::move(**found));
    // The date is written before anything is stored: a date without an RFC 3339 form stores nothing.
    if (stored->info.date && !formatRfc3339(*stored->info.date))
      return resolver.reject("Failed to format date");
    postToMainIfAlive(shell, [view, resolver, stored] {
      const auto webview = view.lock();
      if (!webview) return resolver.reject(webviewGone);
      const auto rid = webview->resources.add(stored);
      auto metadata = updateMetadataJson(rid, stored->info);
      if (!metadata) {
        (void)webview->resources.close(rid);
        return resolver.reject(metadata.error().message);
      }
      resolver.respond(bridge::BridgeResponse::ok(std::move(*metadata)));
    });
  });
}

// Sends the progress messages; a message that cannot be delivered is dropped
// and the download goes on.
UpdateResult<std::shared_ptr<const StagedPackage>> downloadWithProgress(const UpdateInfo& info,
                                                                        const bridge::PageChannel& channel) {
  bool first = true;
  return downloadPackageFile(
      info,
      [&](std::size_t piece, std::optional<std::uint64_t> announced) {
        if (first) {
          first = false;
          (void)channel.sendJsonText(downloadStartedJson(announced));
        }
        (void)channel.sendJsonText(downloadProgressJson(piece));
      },
      [&] { (void)channel.sendJsonText(downloadFinishedJson()); });
}

// `download` and `download_and_install`: the same arguments and download steps.
void download(const CommandCall& call, bool install) {
  std::uint32_t rid = 0;
  if (!readRequired(call, "rid", rid)) return;
  auto channel = bridge::channelArg(call, "onEvent");
  if (!channel) return call.reject(channel.error());
  std::optional<HeaderPairs> headers;
  std::optional<std::uint64_t> timeoutMs;
  if (!read(call, "headers", headers) || !read(call, "timeout", timeoutMs)) return;

  auto found = call.webview->resources.get<FoundUpdate>(rid);
  if (!found) return call.reject(found.error());
  UpdateInfo info = (*found)->info;  // the stored release never changes
  if (headers) {
    auto replaced = headerMapFromPairs(*headers, true);
    if (!replaced) return call.resolver.reject(replaced.error().message);
    info.headers = std::move(*replaced);
  }
  info.timeout.reset();
  if (timeoutMs) info.timeout = pageTimeout(*timeoutMs);

  TaskPool::shared().spawn([shell = WeakShellHandle(call.shell), view = WeakView(call.webview), resolver = call.resolver,
                            channel = std::move(*channel), info = std::move(info), install]() mutable {
    auto staged = downloadWithProgress(info, channel);
    if (!staged) return resolver.reject(staged.error().message);
    if (install) {
      auto installed = installPackageFile(installTargetFor(info), (*staged)->file());
      staged->reset();  // the file is gone before the page hears the outcome
      if (!installed) return resolver.reject(installed.error().message);
      return resolver.resolve(nullptr);
    }
    auto package = std::make_shared<DownloadedPackage>(std::move(*staged));
    postToMainIfAlive(shell, [view, resolver, package] {
      const auto webview = view.lock();
      if (!webview) return resolver.reject(webviewGone);
      resolver.resolve(webview->resources.add(package));
    });
  });
}

void install(const CommandCall& call) {
  std::uint32_t updateRid = 0, bytesRid = 0;
  if (!readRequired(call, "updateRid", updateRid) || !readRequired(call, "bytesRid", bytesRid)) return;
  auto found = call.webview->resources.get<FoundUpdate>(updateRid);
  if (!found) return call.reject(found.error());
  auto package = call.webview->resources.get<DownloadedPackage>(bytesRid);
  if (!package) return call.reject(package.error());

  TaskPool::shared().spawn([shell = WeakShellHandle(call.shell), view = WeakView(call.webview), resolver = call.resolver,
                            found = std::move(*found), package = std::move(*package), bytesRid]() mutable {
    auto installed = installPackageFile(installTargetFor(found->info), package->package->file());
    // This task's hold on the file ends here, so closing the id removes it before the page hears the outcome.
    package.reset();
    if (!installed) return resolver.reject(installed.error().message);
    postToMainIfAlive(shell, [view, resolver, bytesRid] {
      // The bundle is in place: a failure to forget the bytes changes nothing.
      if (const auto webview = view.lock()) (void)webview->resources.close(bytesRid);
      resolver.resolve(nullptr);
    });
  });
}

void downloadOnly(const CommandCall& call) { download(call, false); }
void downloadAndInstall(const CommandCall& call) { download(call, true); }

constexpr bridge::Command<> updaterCommands[] = {
    {"check", check, bridge::Grant::byDefault},
    {"download", downloadOnly, bridge::Grant::byDefault},
    {"download_and_install", downloadAndInstall, bridge::Grant::byDefault},
    {"install", install, bridge::Grant::byDefault},
};

}  // namespace

bool UpdaterCommands::handle(const CommandCall& call) { return bridge::runCommand(updaterCommands, call); }

std::optional<bridge::CommandList> UpdaterCommands::commandList() const {
  return bridge::CommandList{"updater", bridge::listedCommands(updaterCommands)};
}

}  // namespace plyx::update
