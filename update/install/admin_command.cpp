#include "update/install/admin_command.hpp"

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

std::string adminShellCommand(const std::filesystem::path& bundlePath, const std::filesystem::path& newBundle,
                              std::string_view suffix) {
  // The new bundle is copied beside the installed one (the same file system,
  // so the moves below are renames), given the installed bundle's owner and
  // flushed; the installed bundle is moved aside, not removed, until the new
  // one is in place, and goes back when that move fails.
  const std::filesystem::path parent = bundlePath.parent_path();
  const std::string bundle = quoteForShell(bundlePath.native());
  const std::string staged = quoteForShell((parent / (".shell_updated_app" + std::string(suffix))).native());
  const std::string backup = quoteForShell((parent / (".shell_current_app" + std::string(suffix))).native());
  const std::string incoming = quoteForShell(newBundle.native());
  return "{ cp -a -- " + incoming + " " + staged + " && chown -R --reference=" + bundle + " -- " + staged +
         " && sync -f -- " + staged + "; } || { rm -rf -- " + staged + "; exit 1; }; mv -f -T -- " + bundle + " " +
         backup + " || { rm -rf -- " + staged + "; exit 1; }; mv -T -- " + staged + " " + bundle + " || { mv -T -- " +
         backup + " " + bundle + "; rm -rf -- " + staged + "; exit 1; }; sync -- " + quoteForShell(parent.native()) +
         "; rm -rf -- " + backup + " " + incoming;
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
