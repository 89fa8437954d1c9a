#include "update/install/admin_command.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

TEST(AdminCommand, QuotesPathsForTheShell) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/Applications/Plyx.app", "'/Applications/Plyx.app'"},
      {"/Users/x/O'Brien's Apps/Plyx.app", R"('/Users/x/O'\''Brien'\''s Apps/Plyx.app')"},
      {R"(/a "b"/$HOME `x` \n)", R"('/a "b"/$HOME `x` \n')"},
      {"", "''"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quoteForShell(path), quoted) << path;
}

TEST(AdminCommand, BuildsTheShellCommandAndItsTwoWrappers) {
  const std::string command = adminShellCommand("/Apps/O'B \"x\".app", "/tmp/shell_updated_appAb12Cd", "Zz9");
  const std::string bundle = R"('/Apps/O'\''B "x".app')";
  const std::string staged = "'/Apps/.shell_updated_appZz9'";
  const std::string backup = "'/Apps/.shell_current_appZz9'";
  const std::string incoming = "'/tmp/shell_updated_appAb12Cd'";
  EXPECT_EQ(command, "{ cp -a -- " + incoming + " " + staged + " && chown -R --reference=" + bundle + " -- " + staged +
                         " && sync -f -- " + staged + "; } || { rm -rf -- " + staged + "; exit 1; }; mv -f -T -- " +
                         bundle + " " + backup + " || { rm -rf -- " + staged + "; exit 1; }; mv -T -- " + staged + " " +
                         bundle + " || { mv -T -- " + backup + " " + bundle + "; rm -rf -- " + staged +
                         "; exit 1; }; sync -- '/Apps'; rm -rf -- " + backup + " " + incoming);
  EXPECT_EQ(adminAppleScript(R"(mv 'a'\''b' "c")"),
            R"(do shell script "mv 'a'\\''b' \"c\"" with administrator privileges)");
  EXPECT_EQ(adminCommandLine(command), (std::vector<std::string>{"pkexec", "/bin/sh", "-c", command}));
}

}  // namespace
}  // namespace plyx::update
