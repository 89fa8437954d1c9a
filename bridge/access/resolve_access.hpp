#pragma once
// Looking a page call up in the command access table, and the decision the
// dispatcher takes from the result.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/access_table.hpp"
#include "bridge/call_origin.hpp"

namespace plyx::bridge {

// The channel-data fetch command passes without a table entry.
inline constexpr std::string_view accessExemptCommand = "plugin:__SHELL_CHANNEL__|fetch";

// Whether an entry's context admits the caller: a local entry only local callers,
// a remote entry only remote callers whose address its URL pattern matches.
bool contextMatches(const AccessContext& context, const CallOrigin& origin);

// The entries granting `command` to this caller, in table order, or nothing when
// a matching denial exists or no entry fits. An entry fits when its context
// matches and one of its web view patterns matches `webview` or one of its
// window patterns matches `window`.
std::optional<std::vector<AccessEntry>> resolveAccess(const CommandAccessTable& table, std::string_view command,
                                                      std::string_view window, std::string_view webview,
                                                      const CallOrigin& origin);

// The dispatcher's access decision. The check applies to every family command
// ("plugin:..."), and to an application command when the caller is remote or the
// application declared its own command permissions. Fails with
// "Command <command> not allowed by ACL" when it applies and nothing was granted.
Result<void> decideAccess(std::string_view command, const CallOrigin& origin, bool granted, bool checkAppCommands);

}  // namespace plyx::bridge
