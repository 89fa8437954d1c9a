#include "bridge/dispatch.hpp"

#include <cstdio>

#include "bridge/family.hpp"
#include "bridge/access/resolve_access.hpp"

namespace plyx::bridge {
namespace {

// The longest piece of a wrong key that is quoted: a key is 20 characters,
// and a page must not be able to fill the log with what it sends.
constexpr std::size_t quotedKeyLimit = 64;

// The first `limit` characters of `text` (whole UTF-8 sequences only).
std::string_view leadingCharacters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size() && characters < limit; ++characters) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// The received key is the page's text: quoted as a JSON string, so that it
// stays one line whatever it holds. The expected key is never written.
void reportKeyMismatch(const std::string& received) {
  std::string line = "the __SHELL_INVOKE_KEY__ sent with a page call did not match; received key: ";
  const auto quoted = leadingCharacters(received, quotedKeyLimit);
  line += toJsonText(nlohmann::json(std::string(quoted)));
  if (quoted.size() < received.size()) line += " (cut)";
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<Admission> admitCall(const BridgeCore& core, const ShellWebView& webview, const BridgeRequest& request) {
  if (!core.key.matches(request.invokeKey)) {
    reportKeyMismatch(request.invokeKey);
    return std::nullopt;
  }
  const auto origin = core.classify(request.pageAddress);
  Admission admission;
  bool checkAppCommands = false;
  {
    const auto access = core.authority->lock();
    admission.granted = access.resolveAccess(request.command, webview.windowLabel, webview.label, origin);
    checkAppCommands = access.checkAppCommands();
  }
  if (auto decided = decideAccess(request.command, origin, admission.granted.has_value(), checkAppCommands); !decided)
    admission.refusal = decided.error().message;
  return admission;
}

void runAdmittedCall(const ShellHandle& shell, const BridgeCore& core, const std::shared_ptr<ShellWebView>& webview,
                     BridgeRequest request, Admission admission, BridgeResponder responder) {
  CallResolver resolver(request.command, request.callback, request.error, std::move(responder));
  if (admission.refusal) {
    resolver.reject(*admission.refusal);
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
  const auto familyName = rest.substr(0, bar);
  const auto commandName = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);

  const auto family = core.families->find(familyName);
  if (!family) {
    resolver.reject("plugin " + std::string(familyName) + " not found");
    return;
  }
  CommandCall call{std::string(commandName),
                   std::move(request.body),
                   std::move(request.headers),
                   webview,
                   shell,
                   resolver,
                   admission.granted ? std::move(*admission.granted) : std::vector<AccessEntry>{}};
  if (!family->handle(call)) resolver.reject("Command " + call.command + " not found");
}

void dispatchCall(const BridgeCore& core, const ShellHandle& shell, const std::shared_ptr<ShellWebView>& webview,
                  BridgeRequest request, BridgeResponder responder) {
  auto admission = admitCall(core, *webview, request);
  if (!admission) return;
  runAdmittedCall(shell, core, webview, std::move(request), std::move(*admission), std::move(responder));
}

}  // namespace plyx::bridge
