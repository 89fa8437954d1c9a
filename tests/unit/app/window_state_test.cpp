// The main window's kept state: its file (read, written atomically, damage
// ignored), its fit to the monitors present, and a shell that comes back as
// the user left it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "app/startup.hpp"
#include "app/window_state.hpp"
#include "tests/support/scratch_folder.hpp"

namespace plyx {
namespace {

using platform::MonitorInfo;
using platform::headless::HeadlessPlatform;

// The brace values run x, y, width, height, maximized. The negative, fractional x shows that a
// place may lie left of the origin and need not be a whole number.
TEST(WindowStateFile, TextRoundTripsAndDamageIsRefused) {
  const WindowState state{-40.5, 12, 1000, 700, true};
  EXPECT_EQ(parseWindowState(windowStateText(state)), state);
  // Cutting the text in half leaves unfinished JSON. The other rows are whole JSON of the wrong
  // shape or with a value out of range: a width of 0 or -5 is refused although a negative x is
  // allowed, 1e30 is a number but far too large for a place, and 1 does not pass for true. No row
  // may give a partly filled state.
  const auto whole = windowStateText(state);
  for (const std::string& damaged :
       {std::string(), whole.substr(0, whole.size() / 2), std::string("not json"), std::string("[1,2]"),
        std::string(R"({"x":1,"y":2,"width":3,"height":4})"),                     // no maximized
        std::string(R"({"x":"1","y":2,"width":3,"height":4,"maximized":false})"),  // a text
        std::string(R"({"x":1,"y":2,"width":0,"height":4,"maximized":false})"),    // no width
        std::string(R"({"x":1,"y":2,"width":-5,"height":4,"maximized":false})"),
        std::string(R"({"x":1e30,"y":2,"width":3,"height":4,"maximized":false})"),
        std::string(R"({"x":1,"y":2,"width":3,"height":4,"maximized":1})")})
    EXPECT_FALSE(parseWindowState(damaged)) << damaged;
}

TEST(WindowStateFile, WrittenWholeUnderItsNameAndReadBack) {
  test::ScratchFolder folder;
  // The test makes neither config nor com.example, so saveWindowState has to create the missing
  // parent folders itself.
  const auto file = folder / "config/com.example/window-state.json";
  const WindowState state{10, 20, 800, 600, false};
  ASSERT_TRUE(saveWindowState(file, state));
  EXPECT_EQ(loadWindowState(file), state);
  // Nothing but the file is left behind in its folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"window-state.json"});
  // The second save meets an existing file and has to replace all of it, so every field differs
  // from the first state.
  ASSERT_TRUE(saveWindowState(file, WindowState{1, 2, 3, 4, true}));
  EXPECT_EQ(loadWindowState(file), (WindowState{1, 2, 3, 4, true}));

  // Twenty characters end inside the JSON object, so the file exists and can be read but does not
  // parse. The caller gets the same empty result as for the absent file below.
  test::writeFile(file, test::readFile(file).substr(0, 20));
  EXPECT_FALSE(loadWindowState(file));
  EXPECT_FALSE(loadWindowState(folder / "absent.json"));
}

// Whatever sits at the file's name, the shell starts with the defaults, at once.
TEST(WindowStateFile, AHostileFileMeansDefaultsNeverAHang) {
  test::ScratchFolder folder;
  const auto file = folder / "window-state.json";
  struct Row {
    const char* what;
    // The plants return void because ASSERT_EQ, used in the FIFO row, can only stand in a void
    // function. A failure there leaves the plant, not the loop.
    std::function<void()> plant;
  };
  // Each row defeats a plain read in its own way: opening a FIFO for reading normally waits for a
  // writer, /dev/zero never ends, 600u << 20 is 629145600 bytes, and a folder cannot be read as
  // text. The plants capture the path by reference and run one at a time.
  const Row rows[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"a 600 MB file", [&] { test::writeFile(file, ""); std::filesystem::resize_file(file, 600u << 20); }},
      {"a folder", [&] { std::filesystem::create_directory(file); }},
      {"broken JSON", [&] { test::writeFile(file, "{\"x\":1,\"y\":2,\"width\":800,\"height\":"); }},
      {"valid JSON padded past any real state", [&] {
         // The object at the front is a complete state and trailing spaces are legal JSON, so only
         // the length of the file can be the ground for refusing it.
         test::writeFile(file, R"({"x":1,"y":2,"width":800,"height":600,"maximized":false})" + std::string(100000, ' '));
       }},
  };
  for (const auto& row : rows) {
    // The name must be free before the next plant, since mkfifo, create_symlink and
    // create_directory do not replace what is there. remove_all takes away a link itself, not its
    // target.
    std::filesystem::remove_all(file);
    row.plant();
    // Asked on a thread of its own, so a read that blocks fails the case instead of hanging it.
    auto loaded = std::async(std::launch::async, [&] { return loadWindowState(file); });
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(5)), std::future_status::ready) << row.what << " hangs the read";
    EXPECT_FALSE(loaded.get()) << row.what;
  }
  std::filesystem::remove_all(file);
}

// Links planted at the names a writer could be expected to use: none is
// followed, the planted targets stay as they were, the state lands in place.
TEST(WindowStateFile, PlantedLinksAreNeverWrittenThrough) {
  test::ScratchFolder folder;
  const auto file = folder / "config/window-state.json";
  const auto victim = folder / "victim";
  test::writeFile(victim, "precious");
  std::filesystem::create_directories(file.parent_path());
  // The first name ends in this process's id, which is also the id saveWindowState runs under, as
  // it is called in the same process. All the links lead to the one victim file, so a write
  // through any of them would change its text.
  std::vector<std::filesystem::path> planted = {file.parent_path() / (".window-state.json." + std::to_string(::getpid())),
                                                file.parent_path() / "window-state.json.partial",
                                                file.parent_path() / "window-state.json.tmp"};
  for (const auto& link : planted) std::filesystem::create_symlink(victim, link);
  // The final name is a link too. The save has to put a new file in place of the link; opening the
  // name for writing would reach the victim.
  std::filesystem::create_symlink(victim, file);

  ASSERT_TRUE(saveWindowState(file, WindowState{10, 20, 800, 600, false}));
  EXPECT_EQ(test::readFile(victim), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(loadWindowState(file), (WindowState{10, 20, 800, 600, false}));
  struct stat status{};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // the mode must be exactly read and write for the owner.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  for (const auto& link : planted) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
}

TEST(WindowStateFile, LivesInTheConfigFolderOfTheIdentifier) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before the first setenv, because a pointer from getenv may no longer hold
  // the old text once the variable is changed.
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(windowStateFile("com.plyxapp.desktop"), std::filesystem::path("/cfg/com.plyxapp.desktop/window-state.json"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  // HOME keeps its value or gets /home/u when unset, so the expected path on the next line is
  // never built from a null pointer.
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
  EXPECT_EQ(windowStateFile("id"), std::filesystem::path(std::getenv("HOME")) / ".config/id/window-state.json");
  // An unset variable is removed again instead of being set to an empty text, so later tests in
  // this process find the environment as it was.
  if (saved) setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// The work area starts 30 below the top of the monitor and is 30 shorter: a 1920x1080 monitor at
// 0,0 has a work area of 1920x1050 at 0,30.
MonitorInfo monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1) {
  return MonitorInfo{"m", {width, height}, {x, y}, {{x, y + 30}, {width, height - 30}}, scale};
}

TEST(WindowStateFit, TheWindowLandsOnTheMonitorItOverlapsMost) {
  const std::vector<MonitorInfo> two{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)};
  struct Row {
    const char* name;
    WindowState kept;
    std::vector<MonitorInfo> monitors;
    WindowState expected;
  };
  // Size is limited to the work area first, then the place is moved until the window fits. At
  // 3000,900 an 800x600 window touches only the second monitor, whose work area ends at 3200,1024,
  // so it goes to 3200-800=2400 and 1024-600=424. On the monitor of scale 2 the logical width is
  // 2560/2=1280, so x becomes 1280-800=480. The maximized flag passes through unchanged.
  const std::vector<Row> rows{
      {"inside stays", {100, 100, 800, 600, false}, two, {100, 100, 800, 600, false}},
      {"above the work area comes down", {100, 0, 800, 600, false}, two, {100, 30, 800, 600, false}},
      {"on the second monitor stays there", {2000, 100, 800, 600, true}, two, {2000, 100, 800, 600, true}},
      {"mostly on the second is kept inside it", {3000, 900, 800, 600, false}, two, {2400, 424, 800, 600, false}},
      {"on a monitor that is gone goes to the first", {5000, 100, 800, 600, false}, two, {1120, 100, 800, 600, false}},
      {"far off at negative places", {-1e5, -1e5, 800, 600, false}, two, {0, 30, 800, 600, false}},
      {"larger than the monitor shrinks to it", {0, 0, 4000, 3000, false}, two, {0, 30, 1920, 1050, false}},
      {"a scaled monitor counts in logical pixels", {900, 100, 800, 600, false}, {monitor(0, 0, 2560, 1440, 2)},
       {480, 100, 800, 600, false}},
      {"no monitors: as kept", {-50, -50, 800, 600, false}, {}, {-50, -50, 800, 600, false}},
  };
  for (const auto& row : rows) EXPECT_EQ(clampToMonitors(row.kept, row.monitors), row.expected) << row.name;
}

// The shell on the headless backend with its state file in a scratch folder.
struct StatefulShell {
  std::filesystem::path file;
  // Points at the platform of the current run, which the shell owns. It is set anew by
  // makePlatform on each run and is for use only while that run lasts.
  HeadlessPlatform* platform = nullptr;

  // Runs one whole shell life and returns its exit code. Parts and platform are built afresh each
  // time, so the state file is the only thing one run hands to the next.
  int run(std::function<void(HeadlessPlatform&, platform::headless::HeadlessWindow&)> act) {
    ShellParts parts;
    parts.makePlatform = [this] {
      auto made = std::make_unique<HeadlessPlatform>();
      // The plain pointer is taken before the return, which moves ownership away from this lambda.
      platform = made.get();
      return made;
    };
    parts.buildSettings = [] {
      return buildAppSettings(SettingsConstants{"https://app.test/", "https://u.test/desktop/latest.json", "k"});
    };
    parts.windowStateFile = [this](const AppSettings&) { return std::optional(file); };
    parts.onShellBuilt = [this, act](const ShellHandle& shell) {
      // The step is posted, not called here, so it runs as a task of the main loop. It holds its
      // own copy of act, because it may run after this callback has returned.
      shell.postToMain([this, act] { act(*platform, *platform->window("Plyx")); });
    };
    return runShell(std::move(parts));
  }
};

TEST(WindowStateShell, ComesBackAsLeftAndFallsBackToTheRecord) {
  test::ScratchFolder folder;
  StatefulShell shell{folder / "com.plyxapp.desktop/window-state.json"};

  // First run: the record's values; the user resizes and moves, then quits.
  EXPECT_EQ(shell.run([](HeadlessPlatform& platform, auto& window) {
    // No state file exists yet, so these are the built-in values: a size, no place and not
    // maximized.
    EXPECT_EQ(window.options().innerSize, (platform::LogicalSize{1280, 832}));
    EXPECT_FALSE(window.options().position);
    EXPECT_FALSE(window.options().maximized);
    window.resizeTo({1000, 700});
    window.moveTo({200, 150});
    platform.quit();
  }), 0);
  EXPECT_EQ(loadWindowState(shell.file), (WindowState{200, 150, 1000, 700, false}));

  // Second run: as left. Then maximized and closed with its close button.
  EXPECT_EQ(shell.run([](HeadlessPlatform&, auto& window) {
    EXPECT_EQ(window.options().innerSize, (platform::LogicalSize{1000, 700}));
    EXPECT_EQ(window.options().position, (platform::LogicalPosition{200, 150}));
    window.maximize();
    // The close button ends the run with 0 as quit does, so this run covers saving the state on
    // that path as well.
    window.clickCloseButton();
  }), 0);
  // The bounds it returns to are kept with the maximized flag.
  EXPECT_EQ(loadWindowState(shell.file), (WindowState{200, 150, 1000, 700, true}));

  // Third run: maximized, over its kept bounds.
  EXPECT_EQ(shell.run([](HeadlessPlatform& platform, auto& window) {
    EXPECT_TRUE(window.options().maximized);
    EXPECT_EQ(window.options().innerSize, (platform::LogicalSize{1000, 700}));
    platform.quit();
  }), 0);

  // A damaged file: the record's values again.
  test::writeFile(shell.file, test::readFile(shell.file).substr(0, 10));
  EXPECT_EQ(shell.run([](HeadlessPlatform& platform, auto& window) {
    EXPECT_EQ(window.options().innerSize, (platform::LogicalSize{1280, 832}));
    EXPECT_FALSE(window.options().position);
    EXPECT_FALSE(window.options().maximized);
    platform.quit();
  }), 0);
}

TEST(WindowStateShell, AKeptPlaceOffEveryMonitorIsBroughtBack) {
  test::ScratchFolder folder;
  StatefulShell shell{folder / "state.json"};
  ASSERT_TRUE(saveWindowState(shell.file, WindowState{5000, -3000, 3000, 900, false}));
  EXPECT_EQ(shell.run([](HeadlessPlatform& platform, auto& window) {
    // The headless monitor: 1920x1080, work area 1920x1050 from the top.
    EXPECT_EQ(window.options().innerSize, (platform::LogicalSize{1920, 900}));
    // The width drops from 3000 to 1920, which leaves 0 as the only x that fits. The height of 900
    // fits, so y could be 0 to 150, and -3000 moves to the nearest end, 0.
    EXPECT_EQ(window.options().position, (platform::LogicalPosition{0, 0}));
    platform.quit();
  }), 0);
}

}  // namespace
}  // namespace plyx
