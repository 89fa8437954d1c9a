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
  EXPECT_EQ(command, R"(rm -rf '/Apps/O'\''B "x".app' && mv -f '/tmp/shell_updated_appAb12Cd' '/Apps/O'\''B "x".app')");
  EXPECT_EQ(adminAppleScript(command),
            R"(do shell script "rm -rf '/Apps/O'\\''B \"x\".app' && mv -f '/tmp/shell_updated_appAb12Cd' '/Apps/O'\\''B \"x\".app'" with administrator privileges)");
  EXPECT_EQ(adminCommandLine(command), (std::vector<std::string>{"pkexec", "/bin/sh", "-c", command}));
}

}  // namespace
}  // namespace plyx::update
