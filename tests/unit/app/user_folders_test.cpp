/*
 * Checks how the base folders and the home folder are worked out from an environment passed as two
 * callbacks, one looking up a variable and one giving the account's home. The expected order is an
 * absolute variable of the folder's own, then an absolute HOME, then an absolute account home, and
 * otherwise nothing.
 */
#include "app/platform/user_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace plyx::platform {
namespace {

// Both callbacks hold their own copies of the data, so the returned environment can outlive the
// arguments.
UserEnvironment fakeEnvironment(std::map<std::string, std::string> variables, std::optional<std::string> account) {
  return UserEnvironment{
      .variable = [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        // An empty variable is reported as unset already here, so the row with HOME set to ""
        // takes the same path as a missing HOME and does not show how the code treats an empty
        // string.
        if (found == variables.end() || found->second.empty()) return std::nullopt;
        return found->second;
      },
      .accountHome = [account] { return account; },
  };
}

TEST(UserFolders, FollowTheBaseDirectoryRules) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::optional<std::string> account;
    BaseDirectory which;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"absolute variable", {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/acct", BaseDirectory::Config, "/cfg"},
      {"relative variable is ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/acct", BaseDirectory::Data,
       "/home/u/.local/share"},
      {"unset variable", {{"HOME", "/home/u/"}}, "/acct", BaseDirectory::Cache, "/home/u/.cache"},
      {"state folder", {{"HOME", "/home/u"}}, std::nullopt, BaseDirectory::State, "/home/u/.local/state"},
      {"relative HOME falls to the account", {{"HOME", "u"}}, "/acct", BaseDirectory::Config, "/acct/.config"},
      {"no HOME at all", {}, "/acct", BaseDirectory::Data, "/acct/.local/share"},
      {"no home anywhere", {{"HOME", "u"}}, "relative", BaseDirectory::Data, std::nullopt},
      {"the variable needs no home", {{"XDG_STATE_HOME", "/st"}}, std::nullopt, BaseDirectory::State, "/st"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(baseDirectory(c.which, fakeEnvironment(c.variables, c.account)), c.expected) << c.what;
}

TEST(UserFolders, HomeIsAnAbsoluteFolderOrNothing) {
  EXPECT_EQ(homeFolder(fakeEnvironment({{"HOME", "/home/u"}}, "/acct")), "/home/u");
  EXPECT_EQ(homeFolder(fakeEnvironment({{"HOME", ""}}, "/acct")), "/acct");
  EXPECT_EQ(homeFolder(fakeEnvironment({}, std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace plyx::platform
