// Window and web-view commands through the whole bridge on the headless
// backend: shapes and key order, the window selector, monitors, the maximize
// toggle, and the granted names the shell does not answer.

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "tests/unit/bridge/family_calls.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using testing::Answer;
using test::TestShell;
using testing::callCommand;
using testing::error;
using testing::ok;

// The command is the part after "plugin:window|". It also becomes the test's name, so it may hold
// only letters, digits and underscores and must not occur twice.
struct Query {
  const char* command;
  Answer expected;
};

class WindowQueries : public ::testing::TestWithParam<Query> {};

// The main window as the record makes it: 1280×832, resizable, focused, at the origin.
TEST_P(WindowQueries, AnswerTheCallingWindowInTheShapesOfThePage) {
  // Each row gets a new shell, so no query sees changes made by another.
  const auto& row = GetParam();
  TestShell shell;
  const std::string command = std::string("plugin:window|") + row.command;
  EXPECT_EQ(callCommand(shell, command), row.expected);
  // Absent, null and "" all select the caller's window; its own label does too.
  EXPECT_EQ(callCommand(shell, command, json{{"label", nullptr}}), row.expected);
  EXPECT_EQ(callCommand(shell, command, json{{"label", ""}}), row.expected);
  EXPECT_EQ(callCommand(shell, command, json{{"label", "main"}}), row.expected);
  // Labels are compared with case, so "Main" is no window.
  EXPECT_EQ(callCommand(shell, command, json{{"label", "Main"}}), error("window not found"));
  // A label of the wrong type is an argument error and not an unknown window. The text names the
  // command without its plugin prefix and ends with the JSON library's own message.
  EXPECT_EQ(callCommand(shell, command, json{{"label", 3}}),
            error(std::string("invalid args `label` for command `") + row.command +
                  "`: [json.exception.type_error.302] type must be string, but is number"));
}

// Answers are compared as text, so the order of keys counts, and so does "1.0": the scale is a
// floating-point number and must not be written as "1". The work area is 30 lower than the
// monitor's 1080.
const std::string headlessMonitor =
    R"({"name":"Headless-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1050}},"scaleFactor":1.0})";

// The outer height is the inner height plus 30 for the frame, 832 + 30 = 862, while the width is
// the same. A test takes its name from the command, so a failure shows which query broke.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowQueries,
    ::testing::Values(Query{"title", ok(R"("Plyx")")}, Query{"inner_size", ok(R"({"width":1280,"height":832})")},
                      Query{"outer_size", ok(R"({"width":1280,"height":862})")},
                      Query{"scale_factor", ok("1.0")}, Query{"theme", ok(R"("light")")},
                      Query{"is_fullscreen", ok("false")}, Query{"is_minimized", ok("false")},
                      Query{"is_maximized", ok("false")}, Query{"is_focused", ok("true")},
                      Query{"is_decorated", ok("true")}, Query{"is_resizable", ok("true")},
                      Query{"is_enabled", ok("true")}, Query{"is_maximizable", ok("true")},
                      Query{"is_minimizable", ok("true")}, Query{"is_closable", ok("true")},
                      Query{"is_visible", ok("true")}, Query{"is_always_on_top", ok("false")},
                      Query{"current_monitor", ok(headlessMonitor)}, Query{"primary_monitor", ok(headlessMonitor)},
                      Query{"available_monitors", ok("[" + headlessMonitor + "]")}),
    [](const auto& info) { return std::string(info.param.command); });

TEST(WindowCommands, PositionsFollowTheWindowInPhysicalPixels) {
  TestShell shell;
  (void)shell.shell().runOnMain([&] {
    // The window is moved in logical pixels, but the answers are physical, so each number below is
    // doubled.
    testing::mainWindow(shell)->setScaleFactor(2);
    testing::mainWindow(shell)->moveTo({-100, 50});
  });
  EXPECT_EQ(callCommand(shell, "plugin:window|outer_position"), ok(R"({"x":-200,"y":100})"));
  // The content starts 30 logical pixels below the top of the frame: (50 + 30) * 2 = 160. The x
  // value stays the same because the frame adds nothing at the left.
  EXPECT_EQ(callCommand(shell, "plugin:window|inner_position"), ok(R"({"x":-200,"y":160})"));
  // 1280 * 2 = 2560 and 832 * 2 = 1664.
  EXPECT_EQ(callCommand(shell, "plugin:window|inner_size"), ok(R"({"width":2560,"height":1664})"));
  EXPECT_EQ(callCommand(shell, "plugin:window|scale_factor"), ok("2.0"));
  EXPECT_EQ(callCommand(shell, "plugin:window|get_all_windows"), ok(R"(["main"])"));
}

TEST(WindowCommands, MonitorsInFieldOrderAndThePointFindsItsMonitor) {
  TestShell shell;
  // The fields are name, size, position, work area (position, then size) and scale. The work area
  // starts 27 down and is 1053 high, which together make up the 1080.
  const platform::MonitorInfo left{"DP-1", {1920, 1080}, {0, 0}, {{0, 27}, {1920, 1053}}, 1.0};
  // It has no name, which must come out as null. It begins at x = 1920, where the left monitor
  // ends, and is raised by 200, so it covers y from -200 to 1239.
  const platform::MonitorInfo right{std::nullopt, {2560, 1440}, {1920, -200}, {{1920, -200}, {2560, 1400}}, 1.5};
  (void)shell.shell().runOnMain([&] {
    testing::headless(shell).setMonitors({left, right});
    testing::headless(shell).setCursorPosition({2000.5, -10});
  });
  const std::string rightText =
      R"({"name":null,"size":{"width":2560,"height":1440},"position":{"x":1920,"y":-200},)"
      R"("workArea":{"position":{"x":1920,"y":-200},"size":{"width":2560,"height":1400}},"scaleFactor":1.5})";
  const std::string leftText =
      R"({"name":"DP-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":0,"y":27},"size":{"width":1920,"height":1053}},"scaleFactor":1.0})";
  EXPECT_EQ(callCommand(shell, "plugin:window|available_monitors"), ok("[" + leftText + "," + rightText + "]"));
  EXPECT_EQ(callCommand(shell, "plugin:window|primary_monitor"), ok(leftText));
  // The coordinates are floating-point numbers, so a whole value such as -10 is written "-10.0".
  EXPECT_EQ(callCommand(shell, "plugin:window|cursor_position"), ok(R"({"x":2000.5,"y":-10.0})"));

  // A monitor owns its left and top edges but not its right and bottom ones, so neighbours never
  // share a point: x = 1919 is on the left monitor and x = 1920 on the right. Likewise y = 1079 is
  // inside the left one and 1080 is outside. Whole numbers are accepted as coordinates, but
  // strings and booleans are not converted. The label is checked as well, although the answer
  // depends on the point.
  const std::vector<std::pair<json, Answer>> points{
      {json{{"x", 2000.5}, {"y", -10}}, ok(rightText)},
      {json{{"x", 1919}, {"y", 1079}}, ok(leftText)},
      {json{{"x", 1920}, {"y", 0}}, ok(rightText)},
      {json{{"x", 100}, {"y", 1080}}, ok("null")},    // below the left monitor
      {json{{"x", -1}, {"y", 0}}, ok("null")},        // left of every monitor
      {json{{"x", 3000}, {"y", -201}}, ok("null")},   // above the right one
      {json{{"x", 1}}, error("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing "
                             "required key y")},
      {json{{"x", "1"}, {"y", 1}},
       error("invalid args `x` for command `monitor_from_point`: invalid type: string, expected f64")},
      {json{{"x", true}, {"y", 1}},
       error("invalid args `x` for command `monitor_from_point`: invalid type: boolean, expected f64")},
      {json{{"x", 1}, {"y", 1}, {"label", "nope"}}, error("window not found")},
  };
  for (const auto& [body, expected] : points)
    EXPECT_EQ(callCommand(shell, "plugin:window|monitor_from_point", body), expected) << body;
}

TEST(WindowCommands, NoMonitorAnswersNull) {
  // With no monitors the single queries answer null and the list is empty; none of them is an
  // error.
  TestShell shell;
  (void)shell.shell().runOnMain([&] { testing::headless(shell).setMonitors({}); });
  EXPECT_EQ(callCommand(shell, "plugin:window|current_monitor"), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|primary_monitor"), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|available_monitors"), ok("[]"));
}

// One row of flags for the new window, with the state expected after the first toggle. After the
// second toggle each row must be back at "false", so that needs no field. The name becomes the end
// of the test's name.
struct Toggle {
  const char* name;
  bool resizable, maximizable;
  bool maximizedAfterOne;
};

class ToggleMaximize : public ::testing::TestWithParam<Toggle> {};

TEST_P(ToggleMaximize, FollowsTheThreeRules) {
  const auto& row = GetParam();
  TestShell shell;
  // A second window made from the main record with the row's flags.
  (void)shell.shell().runOnMain([&] {
    // This is a copy, so the shell's settings keep the main window's record unchanged.
    auto record = shell.shell().settings().windows.front();
    // The label must differ from "main", because the commands below use it to select this window.
    record.label = "other";
    record.title = "Other";
    record.resizable = row.resizable;
    record.maximizable = row.maximizable;
    // On failure ASSERT_TRUE returns without a value, so the lambda has to return void. It leaves
    // the lambda and not the test.
    ASSERT_TRUE(createWindowFromRecord(shell.shell(), record));
  });
  const json other{{"label", "other"}};
  // Kept to show that the second toggle restores the size as well as the flag.
  const auto first = callCommand(shell, "plugin:window|inner_size", other);
  // The answer is null even when the flags forbid maximizing: the toggle then does nothing and
  // reports no error.
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize", other), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized", other), ok(row.maximizedAfterOne ? "true" : "false"));
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize", other), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized", other), ok("false"));
  EXPECT_EQ(callCommand(shell, "plugin:window|inner_size", other), first);
  // The caller's own window was not touched.
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized"), ok("false"));
}

// Each of the last two rows switches off one flag alone, which shows that either is enough to stop
// the toggle.
INSTANTIATE_TEST_SUITE_P(Window, ToggleMaximize,
                         ::testing::Values(Toggle{"Resizable", true, true, true},
                                           Toggle{"NotResizable", false, true, false},
                                           Toggle{"NotMaximizable", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A double click answered late by the window manager: the second toggle
// undoes the first request, so the window ends as it began.
TEST(WindowCommands, TwoTogglesBeforeTheWindowManagerAnswersEndWhereTheyBegan) {
  TestShell shell;
  // Turns the delay on or off; while it is on, a request takes effect when answer is called.
  auto late = [&](bool on) {
    (void)shell.shell().runOnMain([&] { testing::mainWindow(shell)->setWindowManagerAnswersLate(on); });
  };
  auto answer = [&] { (void)shell.shell().runOnMain([&] { testing::mainWindow(shell)->answerWindowManager(); }); };
  const auto first = callCommand(shell, "plugin:window|inner_size");
  late(true);
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize"), ok("null"));
  // The reported state is still the old one, so the next toggle cannot go by it. If it did, it
  // would ask to maximize a second time and the window would end maximized. It has to reverse the
  // request that is still waiting.
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized"), ok("false")) << "answered before its time";
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize"), ok("null"));
  answer();
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized"), ok("false"));
  // The size is compared too, since a window could report "false" and still have kept the
  // maximized size.
  EXPECT_EQ(callCommand(shell, "plugin:window|inner_size"), first);
  // One toggle, answered late, still maximizes; two more end maximized again.
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize"), ok("null"));
  answer();
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized"), ok("true"));
  // The delay is still on and the window is maximized now. The first of these toggles asks to
  // restore it, the second takes that back, so the answer must leave it maximized.
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize"), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize"), ok("null"));
  answer();
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized"), ok("true"));
}

TEST(WindowCommands, AMaximizedWindowThatIsNoLongerResizableStaysMaximized) {
  TestShell shell;
  (void)shell.shell().runOnMain([&] {
    auto record = shell.shell().settings().windows.front();
    // This window starts in a state the toggle could not bring about: maximized without being
    // resizable.
    record.label = "fixed";
    record.resizable = false;
    record.maximized = true;
    ASSERT_TRUE(createWindowFromRecord(shell.shell(), record));
  });
  const json fixed{{"label", "fixed"}};
  const auto before = callCommand(shell, "plugin:window|is_maximized", fixed);
  // Checked first, because otherwise a window that was never maximized would pass the last
  // comparison with "false" on both sides.
  ASSERT_EQ(before, ok("true"));
  // The missing resizable flag blocks the way back too, so the toggle answers null and changes
  // nothing.
  EXPECT_EQ(callCommand(shell, "plugin:window|internal_toggle_maximize", fixed), ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:window|is_maximized", fixed), before);
}

TEST(WebviewCommands, ListAndFrameOfTheMainWebView) {
  TestShell shell;
  // The text fixes the order of the keys: window_label comes before label.
  EXPECT_EQ(callCommand(shell, "plugin:webview|get_all_webviews"), ok(R"([{"window_label":"main","label":"main"}])"));
  // The shell's application menu bar (24 logical pixels here) is above the
  // web view: it starts below the bar, and its size is what the bar leaves.
  const auto inner = json::parse(callCommand(shell, "plugin:window|inner_size").text);
  const auto belowTheBar = R"({"width":)" + std::to_string(inner.at("width").get<int>()) + R"(,"height":)" +
                           std::to_string(inner.at("height").get<int>() - 24) + "}";
  // Leaving out the label, null, "" and the window's own label must all pick the same web view, as
  // they do for window commands.
  for (const json& body : {json::object(), json{{"label", nullptr}}, json{{"label", ""}}, json{{"label", "main"}}}) {
    EXPECT_EQ(callCommand(shell, "plugin:webview|webview_position", body), ok(R"({"x":0,"y":24})"));
    EXPECT_EQ(callCommand(shell, "plugin:webview|webview_size", body), ok(belowTheBar));
  }
  // An unknown label here is reported as a web view, not as a window.
  EXPECT_EQ(callCommand(shell, "plugin:webview|webview_size", json{{"label", "other"}}), error("webview not found"));
  EXPECT_EQ(callCommand(shell, "plugin:webview|webview_position", json{{"label", false}}),
            error("invalid args `label` for command `webview_position`: [json.exception.type_error.302] type must be "
                  "string, but is boolean"));

  // The window's own menu bar takes the application's place, at the window's scale.
  (void)shell.shell().runOnMain([&] {
    // An empty bar is enough: its presence takes up the height, whatever it holds.
    platform::MenuNode bar;
    (void)testing::mainWindow(shell)->setMenu(&bar);
    testing::mainWindow(shell)->setScaleFactor(2);
  });
  // The bar is 24 logical pixels high, so at scale 2 the web view starts at 48. Its height is 832
  // * 2 - 48 = 1616.
  EXPECT_EQ(callCommand(shell, "plugin:webview|webview_position"), ok(R"({"x":0,"y":48})"));
  EXPECT_EQ(callCommand(shell, "plugin:webview|webview_size"), ok(R"({"width":2560,"height":1616})"));
}

// Granted keys that the shell does not answer, and keys the table refuses.
TEST(WindowCommands, UnansweredAndRefusedKeys) {
  TestShell shell;
  // The two messages show how far a call came. The first five keys pass the permission table and
  // then find no handler, so the text has the short name. The last four are stopped at the table,
  // and the text has the full key with its plugin prefix. Moving a command from one group to the
  // other changes what a page is told.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"plugin:window|activity_name", "Command activity_name not found"},
      {"plugin:window|scene_identifier", "Command scene_identifier not found"},
      {"plugin:webview|internal_toggle_devtools", "Command internal_toggle_devtools not found"},
      {"plugin:app|register_listener", "Command register_listener not found"},
      {"plugin:app|remove_listener", "Command remove_listener not found"},
      {"plugin:window|maximize", "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:webview|print", "Command plugin:webview|print not allowed by ACL"},
      {"plugin:app|app_hide", "Command plugin:app|app_hide not allowed by ACL"},
  };
  for (const auto& [command, message] : rows) EXPECT_EQ(callCommand(shell, command), error(message)) << command;
}

}  // namespace
}  // namespace plyx::bridge
