// The application facts and plugin:resources|close through the bridge.

#include <gtest/gtest.h>

#include "tests/unit/bridge/family_calls.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using test::TestShell;
using testing::callCommand;
using testing::error;
using testing::ok;

// Sends plugin commands to a headless shell as the page would and compares each answer with the
// exact JSON or error text. The resource tests put objects into three separate tables, those of a
// web view, its window and the application, and close them through a command that is given only an
// id. The objects write their names to one shared log, so the log shows which object was closed
// and in what order.
TEST(AppCommands, AnswerTheFactsOfTheSettings) {
  TestShell shell;
  const std::vector<std::pair<std::string, std::string>> rows{
      {"name", R"("Plyx")"},
      {"version", R"("0.1.0")"},
      {"identifier", R"("com.plyxapp.desktop")"},
      {"shell_version", R"("2.11.3")"},
      {"bundle_type", R"("app")"},  // an unpatched executable
      {"supports_multiple_windows", "true"},
  };
  // The expected values are JSON texts with their quotes, so the string "true" would not pass for
  // the boolean true.
  for (const auto& [command, expected] : rows) EXPECT_EQ(callCommand(shell, "plugin:app|" + command), ok(expected)) << command;
}

// An object kept for the page that records its close step.
class Held final : public PageResource {
 public:
  // Keeps a reference to the log, so the vector must live at least until the last close().
  explicit Held(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void close() override { log_.push_back(name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(ResourcesClose, FindsTheIdInTheWebViewWindowOrApplicationTable) {
  TestShell shell;
  std::vector<std::string> closed;
  const auto view = shell.shell().webview("main");
  const auto window = shell.shell().window("main");
  const auto inView = view->resources.add(std::make_shared<Held>(closed, "view"));
  const auto inWindow = window->resources.add(std::make_shared<Held>(closed, "window"));
  const auto inApp = shell.shell().appResources().add(std::make_shared<Held>(closed, "app"));

  // Closes in the reverse of the order of adding, so a lookup that merely took the oldest object
  // would fail the log check below.
  for (const auto rid : {inApp, inWindow, inView})
    EXPECT_EQ(callCommand(shell, "plugin:resources|close", json{{"rid", rid}}), ok("null")) << rid;
  EXPECT_EQ(closed, (std::vector<std::string>{"app", "window", "view"}));
  // Sizes are unsigned and cannot cancel out, so a sum of 0 means that each of the three tables is
  // empty.
  EXPECT_EQ(view->resources.size() + window->resources.size() + shell.shell().appResources().size(), 0u);

  // Closed ids are gone from every table: the last attempt's failure is answered.
  for (const auto rid : {inApp, inWindow, inView})
    EXPECT_EQ(callCommand(shell, "plugin:resources|close", json{{"rid", rid}}),
              error("The resource id " + std::to_string(rid) + " is invalid."));
  // Still three entries: the failed attempts did not run close() a second time.
  EXPECT_EQ(closed.size(), 3u);
}

TEST(ResourcesClose, RefusesIdsThatAreNotUnsigned32BitNumbers) {
  TestShell shell;
  EXPECT_EQ(callCommand(shell, "plugin:resources|close", json{{"rid", -1}}),
            error("invalid args `rid` for command `close`: invalid type: number `-1`, expected an unsigned integer of "
                  "32 bits"));
  // A string of digits is refused and not converted; the message names its type but not its value.
  EXPECT_EQ(callCommand(shell, "plugin:resources|close", json{{"rid", "12"}}),
            error("invalid args `rid` for command `close`: invalid type: string, expected an unsigned integer of 32 "
                  "bits"));
  EXPECT_EQ(callCommand(shell, "plugin:resources|close", json::object()),
            error("invalid args `rid` for command `close`: command close missing required key rid"));
}

}  // namespace
}  // namespace plyx::bridge
