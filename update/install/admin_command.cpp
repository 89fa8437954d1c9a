/*
 * Quotes single arguments for the shell and wraps a finished shell command in AppleScript, so
 * shell quoting comes first.
 */
#include "update/install/admin_command.hpp"

namespace plyx::update {

std::string quoteForShell(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // it's becomes 'it'\''s': close, escaped quote, reopen.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string adminAppleScript(std::string_view shellCommand) {
  std::string literal;
  for (const char c : shellCommand) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\" with administrator privileges";
}

}  // namespace plyx::update
