/*
 * Finds the table entries that grant a page call, and separately decides whether the call may go
 * ahead. resolveAccess goes through denials before grants and uses contextMatches on both to test
 * where the call comes from. decideAccess never reads the table; it works from the `granted` flag
 * its caller passes.
 */
#include "bridge/access/resolve_access.hpp"

#include <algorithm>

namespace plyx::bridge {
namespace {

bool anyMatches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p.matches(label); });
}

}  // namespace

bool contextMatches(const AccessContext& context, const CallOrigin& origin) {
  if (!context.remote) return origin.isLocal();
  // A remote entry without a URL pattern admits nobody.
  if (origin.isLocal() || !context.urlPattern) return false;
  // A pattern test that ends in an error is no match.
  return context.urlPattern->test(origin.address).value_or(false);
}

std::optional<std::vector<AccessEntry>> resolveAccess(const CommandAccessTable& table, std::string_view command,
                                                      std::string_view window, std::string_view webview,
                                                      const CallOrigin& origin) {
  // A denial for this caller wins whatever its window and web view patterns say.
  if (auto denied = table.denied.find(command); denied != table.denied.end()) {
    for (const auto& entry : denied->second)
      if (contextMatches(entry.context, origin)) return std::nullopt;
  }
  auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end()) return std::nullopt;

  std::vector<AccessEntry> kept;
  for (const auto& entry : allowed->second) {
    if (!contextMatches(entry.context, origin)) continue;
    // One match is enough: an entry naming only a window also covers the web views inside it.
    if (anyMatches(entry.webviews, webview) || anyMatches(entry.windows, window)) kept.push_back(entry);
  }
  // An empty list is turned into nothing, so a returned value holds at least one entry.
  if (kept.empty()) return std::nullopt;
  return kept;
}

Result<void> decideAccess(std::string_view command, const CallOrigin& origin, bool granted, bool checkAppCommands) {
  const bool familyCommand = command.starts_with("plugin:");
  // A local call to an application command passes ungranted while checkAppCommands is false; the
  // same call from a remote page needs a grant.
  const bool applies = familyCommand || !origin.isLocal() || checkAppCommands;
  if (!applies || granted || command == accessExemptCommand) return {};
  std::string message = "Command ";
  message.append(command).append(" not allowed by ACL");
  return fail(std::move(message));
}

}  // namespace plyx::bridge
