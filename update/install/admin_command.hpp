#pragma once
// The command that moves a new bundle into place with administrator rights:
// the shell command itself, its AppleScript form, and its pkexec form.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plyx::update {

// `text` in single quotes, each single quote inside written as '\''.
std::string quoteForShell(std::string_view text);

// Copies the new bundle beside the installed one with the installed one's
// owner, flushes it and swaps it into place; the old bundle comes back when
// the new one cannot be moved in. `suffix` names the hidden staging folders.
std::string adminShellCommand(const std::filesystem::path& bundlePath, const std::filesystem::path& newBundle,
                              std::string_view suffix);

// One `do shell script` statement with administrator privileges; backslashes
// and double quotes of the command escaped for the string literal.
std::string adminAppleScript(std::string_view shellCommand);

// The Linux form: the same shell command through pkexec's authorisation dialog.
std::vector<std::string> adminCommandLine(std::string_view shellCommand);

}  // namespace plyx::update
