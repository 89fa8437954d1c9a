/*
 * Pins two layers of quoting: single quotes for the shell, then backslash escapes for the
 * AppleScript string around the command.
 */
#include "update/install/admin_command.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

TEST(AdminCommand, QuotesPathsForTheShell) {
  // An apostrophe closes the quotes, adds an escaped apostrophe and reopens them; $, backticks and
  // double quotes stay as they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/Applications/Plyx.app", "'/Applications/Plyx.app'"},
      {"/Users/x/O'Brien's Apps/Plyx.app", R"('/Users/x/O'\''Brien'\''s Apps/Plyx.app')"},
      {R"(/a "b"/$HOME `x` \n)", R"('/a "b"/$HOME `x` \n')"},
      {"", "''"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(quoteForShell(path), quoted) << path;
}

TEST(AdminCommand, EscapesTheShellCommandForTheAppleScriptLiteral) {
  EXPECT_EQ(adminAppleScript(R"(mv 'a'\''b' "c")"),
            R"(do shell script "mv 'a'\\''b' \"c\"" with administrator privileges)");
}

}  // namespace
}  // namespace plyx::update
