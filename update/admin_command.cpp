#include "update/admin_command.hpp"

namespace plyx::update {

std::string quoteForShell(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string adminShellCommand(const std::filesystem::path& bundlePath, const std::filesystem::path& newBundle) {
  return "rm -rf " + quoteForShell(bundlePath.native()) + " && mv -f " + quoteForShell(newBundle.native()) + " " +
         quoteForShell(bundlePath.native());
}

std::string adminAppleScript(std::string_view shellCommand) {
  std::string literal;
  for (const char c : shellCommand) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\" with administrator privileges";
}

std::vector<std::string> adminCommandLine(std::string_view shellCommand) {
  return {"pkexec", "/bin/sh", "-c", std::string(shellCommand)};
}

}  // namespace plyx::update
