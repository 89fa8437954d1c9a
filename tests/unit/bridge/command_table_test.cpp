// The one lookup every command family's handle() makes in its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

// Runs a table of two commands through the lookup directly, without a page message or the
// dispatcher. The handlers write their label into the shared state and resolve the call, which
// shows which one ran, that it received the state and how often the call was answered. A name that
// misses returns false with no handler run and no answer given, so the call is still open.
struct Ran {
  std::vector<std::string> handlers;
};

void first(const CommandCall& call, Ran& ran) {
  ran.handlers.push_back("first");
  call.resolver.resolve(nullptr);
}

void second(const CommandCall& call, Ran& ran) {
  ran.handlers.push_back("second");
  call.resolver.resolve(nullptr);
}

// The second command's name differs from its function's name on purpose: looking up "second" must
// fail.
constexpr Command<Ran> fixtureCommands[] = {
    {"first", first, Grant::byDefault},
    {"second_one", second, Grant::onRequest},
};

TEST(CommandTable, RunsExactlyTheNamedCommandWithTheFamilyState) {
  test::TestShell shell;
  struct Case {
    std::string name;
    std::vector<std::string> handlers;  // none: the table does not know the name
  };
  // The misses differ from a real name by case, a trailing space, a missing or added ending, or
  // the plugin prefix, so only an exact match may run.
  const std::vector<Case> cases = {
      {"first", {"first"}}, {"second_one", {"second"}}, {"First", {}},       {"first ", {}},
      {"second", {}},       {"second_one_", {}},        {"", {}},            {"plugin:x|first", {}},
  };
  for (const auto& c : cases) {
    Ran ran;
    int answers = 0;
    const CommandCall call{c.name, BridgeBody(), {}, shell.shell().webview("main"), shell.shell(),
                           CallResolver("c", 1, 2, [&](BridgeResponse, CallbackId, CallbackId) { ++answers; }), {}};
    EXPECT_EQ(runCommand(fixtureCommands, call, ran), !c.handlers.empty()) << c.name;
    EXPECT_EQ(ran.handlers, c.handlers) << c.name;
    EXPECT_EQ(answers, c.handlers.empty() ? 0 : 1) << c.name;
  }
}

TEST(CommandTable, ListsItsCommandsInTableOrderWithTheirGrant) {
  const auto listed = listedCommands(fixtureCommands);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "first");
  EXPECT_TRUE(listed[0].grantedByDefault);
  EXPECT_EQ(listed[1].name, "second_one");
  EXPECT_FALSE(listed[1].grantedByDefault);
}

}  // namespace
}  // namespace plyx::bridge
