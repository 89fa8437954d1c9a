#pragma once
// The macOS form of the administrator step: a shell command in an AppleScript
// `do shell script` statement. On Linux the administrator step is no shell
// command at all but the install helper run through pkexec (install.cpp).

#include <string>
#include <string_view>

namespace plyx::update {

// `text` in single quotes, each single quote inside written as '\''.
std::string quoteForShell(std::string_view text);

// One `do shell script` statement with administrator privileges; backslashes
// and double quotes of the command escaped for the string literal.
std::string adminAppleScript(std::string_view shellCommand);

}  // namespace plyx::update
