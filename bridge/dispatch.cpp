#include "bridge/dispatch.hpp"

#include <cstdio>

#include "bridge/extension.hpp"
#include "bridge/resolve_access.hpp"

namespace plyx::bridge {
namespace {

// The received key is the page's text: quoted as a JSON string, so that it
// stays one line whatever it holds. The expected key is never written.
void reportKeyMismatch(const std::string& received) {
  std::string line = "the __SHELL_INVOKE_KEY__ sent with a page call did not match; received key: ";
  line += toJsonText(nlohmann::json(received));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void dispatchCall(const BridgeCore& core, const ShellHandle& shell, const std::shared_ptr<ShellWebView>& webview,
                  BridgeRequest request, BridgeResponder responder) {
  const auto origin = core.classify(request.pageAddress);
  if (!core.key.matches(request.invokeKey)) {
    reportKeyMismatch(request.invokeKey);
    return;
  }
  CallResolver resolver(request.command, request.callback, request.error, std::move(responder));

  std::optional<std::vector<AccessEntry>> granted;
  bool checkAppCommands = false;
  {
    const auto access = core.authority->lock();
    granted = access.resolveAccess(request.command, webview->windowLabel, webview->label, origin);
    checkAppCommands = access.checkAppCommands();
  }
  if (auto decided = decideAccess(request.command, origin, granted.has_value(), checkAppCommands); !decided) {
    resolver.reject(decided.error().message);
    return;
  }

  const std::string_view command = request.command;
  if (!command.starts_with("plugin:")) {
    // This program has no application commands of its own.
    resolver.reject("Command " + request.command + " not found");
    return;
  }
  const auto rest = command.substr(7);
  const auto bar = rest.find('|');
  const auto extensionName = rest.substr(0, bar);
  const auto commandName = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);

  const auto extension = core.extensions->find(extensionName);
  if (!extension) {
    resolver.reject("plugin " + std::string(extensionName) + " not found");
    return;
  }
  CommandCall call{std::string(commandName),
                   std::move(request.body),
                   std::move(request.headers),
                   webview,
                   shell,
                   resolver,
                   granted ? std::move(*granted) : std::vector<AccessEntry>{}};
  if (!extension->handle(call)) resolver.reject("Command " + call.command + " not found");
}

}  // namespace plyx::bridge
