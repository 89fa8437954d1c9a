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
  // The old bundle is moved aside, not removed, until the new one is in place:
  // when the second move fails it goes back, so the bundle is never lost.
  const std::string bundle = quoteForShell(bundlePath.native());
  const std::string backup = quoteForShell(bundlePath.native() + ".plyx-previous");
  const std::string incoming = quoteForShell(newBundle.native());
  return "rm -rf " + backup + " && mv -f " + bundle + " " + backup + " && { mv -f " + incoming + " " + bundle +
         " || { mv -f " + backup + " " + bundle + "; exit 1; }; } && rm -rf " + backup;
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
