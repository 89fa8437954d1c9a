#include "update/admin_command.hpp"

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
  const std::string command = adminShellCommand("/Apps/O'B \"x\".app", "/tmp/shell_updated_appAb12Cd");
  const std::string bundle = R"('/Apps/O'\''B "x".app')";
  const std::string backup = R"('/Apps/O'\''B "x".app.plyx-previous')";
  EXPECT_EQ(command, "rm -rf " + backup + " && mv -f " + bundle + " " + backup +
                         " && { mv -f '/tmp/shell_updated_appAb12Cd' " + bundle + " || { mv -f " + backup + " " +
                         bundle + "; exit 1; }; } && rm -rf " + backup);
  EXPECT_EQ(adminAppleScript(R"(mv 'a'\''b' "c")"),
            R"(do shell script "mv 'a'\\''b' \"c\"" with administrator privileges)");
  EXPECT_EQ(adminCommandLine(command), (std::vector<std::string>{"pkexec", "/bin/sh", "-c", command}));
}

}  // namespace
}  // namespace plyx::update
