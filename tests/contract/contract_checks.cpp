// Behaviour every platform backend shows, checked the same way on each.

#include "tests/contract/contract_checks.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <thread>

namespace plyx::contract {
namespace {

using platform::Accelerator;
using platform::LogicalSize;
using platform::MenuNode;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::PredefinedItem;
using platform::Theme;
using platform::Window;

// What a window reported, in order.
struct Reports {
  // Reports are appended, so the size counts them, back() is the latest value, and empty lists
  // mean nothing was reported since the last clear().
  std::vector<PhysicalSize> resized;
  std::vector<PhysicalPosition> moved;
  std::vector<bool> focus;
  std::vector<Theme> themes;
  std::vector<std::pair<double, PhysicalSize>> scales;
  int closeRequests = 0;
  int destroyed = 0;
  // The answer closeRequested gives. It is read when the request arrives, so a check can change it
  // between two clicks.
  bool allowClose = true;

  // Forgets what opening a window caused, so a check counts only what follows. allowClose stays,
  // because it is a setting and not a report.
  void clear() {
    resized.clear(), moved.clear(), focus.clear(), themes.clear(), scales.clear();
    closeRequests = destroyed = 0;
  }
};

// Each callback holds its own share of the reports, so a window that still reports while it is
// being destroyed writes into live memory.
platform::WindowObserver observing(const std::shared_ptr<Reports>& reports) {
  platform::WindowObserver observer;
  observer.resized = [reports](PhysicalSize size) { reports->resized.push_back(size); };
  observer.moved = [reports](PhysicalPosition position) { reports->moved.push_back(position); };
  observer.focusChanged = [reports](bool focused) { reports->focus.push_back(focused); };
  observer.themeChanged = [reports](Theme theme) { reports->themes.push_back(theme); };
  observer.scaleChanged = [reports](double scale, PhysicalSize size) { reports->scales.emplace_back(scale, size); };
  // The request is counted whether it is refused or allowed, so a refused close followed by an
  // allowed one leaves closeRequests at 2.
  observer.closeRequested = [reports] {
    ++reports->closeRequests;
    return reports->allowClose;
  };
  observer.destroyed = [reports] { ++reports->destroyed; };
  return observer;
}

// What the application heard.
struct AppReports {
  // Ids in the order the items were chosen. Predefined items must not appear here; Quit shows up
  // in terminations instead.
  std::vector<std::string> activated;
  int terminations = 0;
};

// The window is null when creation failed; the reports are there in either case.
struct OpenWindow {
  std::unique_ptr<Window> window;
  std::shared_ptr<Reports> reports;
};

// Runs one check inside the loop of its driver and owns the windows opened there. The driver is
// held by reference and has to outlive the session.
class Session {
 public:
  explicit Session(BackendDriver& driver) : driver_(driver) {}

  // Runs `body` inside the backend's event loop, as the shell's code runs.
  void run(const std::function<void()>& body) {
    platform::AppCallbacks callbacks;
    callbacks.ready = [&] {
      // A failed ASSERT or a GTEST_SKIP inside the body returns from the body alone, so the
      // windows are still closed and the loop still stops. Without that a failed check would leave
      // run() waiting.
      body();
      // The windows go while the loop is still running, and after the locals of the body. A web
      // view made in the body is therefore destroyed before its window.
      windows_.clear();
      driver_.platform().loop().stop(0);
    };
    callbacks.terminate = [this] { ++app.terminations; };
    callbacks.menuItemActivated = [this](const std::string& id) { app.activated.push_back(id); };
    // Blocks until stop(), which is why the callbacks may refer to the body and to this session
    // without copying them.
    const auto ran = driver_.platform().loop().run(std::move(callbacks));
    ASSERT_TRUE(ran) << ran.error().message;
  }

  // A shown window, once the window system has placed it and given it the keyboard.
  OpenWindow& open(const std::string& title, LogicalSize size = {640, 480},
                   std::optional<platform::LogicalPosition> at = platform::LogicalPosition{120, 90}) {
    platform::WindowOptions options;
    options.title = title;
    options.innerSize = size;
    options.position = at;
    auto reports = std::make_shared<Reports>();
    auto made = driver_.platform().createWindow(options, observing(reports));
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void, and this one
    // returns a reference.
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    // A failed window gets an entry too, with a null pointer, so there is something to return a
    // reference to.
    windows_.push_back(OpenWindow{made ? std::move(*made) : nullptr, reports});
    auto& open = windows_.back();
    if (open.window) {
      // Being created is not enough: the window manager answers later. Checks that press keys or
      // compare focus rely on both conditions holding here. A timeout is recorded as a failure,
      // but the body goes on.
      EXPECT_TRUE(driver_.settle([&] { return open.window->isFocused() && open.window->innerPosition().has_value(); }))
          << title << " was not shown with the keyboard";
    }
    return open;
  }

  AppReports app;

 private:
  BackendDriver& driver_;
  std::deque<OpenWindow> windows_;  // references to its elements stay valid
};

// A plain item. Checks that need a check mark or an icon take this node and change its kind
// afterwards.
MenuNode item(std::string id, std::string text, std::optional<Accelerator> keys = std::nullopt) {
  MenuNode node;
  node.kind = MenuNode::Kind::Item;
  node.id = std::move(id);
  node.text = std::move(text);
  node.accelerator = std::move(keys);
  return node;
}

// Sets neither an id nor an accelerator. The keys the checks expect beside such items, like F11 or
// Ctrl+C, have to come from the backend.
MenuNode predefined(PredefinedItem kind, std::string text) {
  MenuNode node;
  node.kind = MenuNode::Kind::Predefined;
  node.predefined = kind;
  node.text = std::move(text);
  return node;
}

MenuNode submenu(std::string text, std::vector<MenuNode> children) {
  MenuNode node;
  node.kind = MenuNode::Kind::Submenu;
  // The id is derived from the text, "sub-Nested" for "Nested", so two submenus with the same text
  // in one menu would share an id.
  node.id = "sub-" + text;
  node.text = std::move(text);
  node.children = std::move(children);
  return node;
}

// The root of a menu tree, without text or id. It serves as the menu bar and also as the content
// of a popup.
MenuNode bar(std::vector<MenuNode> children) {
  MenuNode node;
  node.kind = MenuNode::Kind::Menu;
  node.children = std::move(children);
  return node;
}

// Keys are given as capital letters here, which does not imply Shift: ctrl("K") leaves shift unset
// and reads "Ctrl+K".
Accelerator ctrl(std::string key) { return Accelerator{.control = true, .key = std::move(key)}; }

// A red 8x8 square.
platform::RgbaImage square() {
  platform::RgbaImage image{8, 8, {}};
  // Four bytes for each of the 64 pixels, red, green, blue and opaque alpha, so 256 bytes in all,
  // matching the 8x8 size.
  for (int i = 0; i < 64; ++i) image.pixels += std::basic_string<std::uint8_t>{255, 0, 0, 255};
  return image;
}

// Builds a new driver on each call, so every check starts with a platform of its own.
std::unique_ptr<BackendDriver> makeDriver() { return BackendContract::GetParam().make(); }

// A task asked to run "at once" never overtakes one posted before it: it runs
// in place only on the loop's thread with nothing queued ahead.
TEST_P(BackendContract, RunOrPostRunsInPlaceOnlyWithNothingQueuedAhead) {
  auto driver = makeDriver();
  auto& loop = driver->platform().loop();
  std::vector<std::string> order;
  std::thread other;
  platform::AppCallbacks callbacks;
  callbacks.ready = [&] {
    // Nothing is queued yet, so this entry comes first in the expected order whether it runs here
    // or waits for the first turn.
    loop.runOrPost([&] { order.push_back("asked during ready"); });
    loop.post([&] {
      // This turn runs on the loop's thread with an empty queue, so the task must finish before
      // runOrPost returns. The entry pushed on the next line proves that.
      loop.runOrPost([&] { order.push_back("in place"); });
      order.push_back("the in-place call returned");
      loop.post([&] { order.push_back("posted"); });
      // Still on the loop's thread, but "posted" is waiting, so this one has to queue behind it
      // instead of running in place.
      loop.runOrPost([&] { order.push_back("behind the posted one"); });
      // From another thread the task is queued even though the loop's thread asked for it
      // indirectly. It stops the loop, so being last in the queue guarantees that the two tasks
      // before it have run.
      other = std::thread([&] {
        loop.runOrPost([&] {
          order.push_back("from another thread");
          loop.stop(0);
        });
      });
      // Joining inside the turn fixes the order: the other thread has queued its task before "the
      // turn ends" is written, yet the task appears after it. It also requires that runOrPost does
      // not wait for the task, since the loop is blocked here.
      other.join();
      order.push_back("the turn ends");
    });
  };
  const auto ran = loop.run(std::move(callbacks));
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(order, (std::vector<std::string>{"asked during ready", "in place", "the in-place call returned",
                                             "the turn ends", "posted", "behind the posted one",
                                             "from another thread"}));
  // The return value tells whether the task was accepted; after the loop has ended it must be
  // refused.
  EXPECT_FALSE(loop.runOrPost([] {})) << "the loop has ended";
}

TEST_P(BackendContract, AShownWindowReportsNoResizeOrMoveOfItsOwn) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a", {640, 480});
    // Absence can't be waited for with settle(), so the quiet period gives unwanted reports time
    // to arrive. The reports are not cleared first: those made during opening count as well.
    driver->drain();
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(main.reports->resized.empty()) << "first: " << main.reports->resized.front().width << "x"
                                               << main.reports->resized.front().height;
    EXPECT_TRUE(main.reports->moved.empty()) << "first: " << main.reports->moved.front().x << ","
                                             << main.reports->moved.front().y << " of " << main.reports->moved.size();
    EXPECT_EQ(main.window->innerSize(), (PhysicalSize{640, 480}));
    EXPECT_TRUE(main.window->isVisible());
  });
}

TEST_P(BackendContract, ResizeAndMoveAreReportedWithTheNewValues) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    driver->drain();
    // Whatever opening caused is dropped, so the wait below can't be satisfied by an old report.
    main.reports->clear();
    driver->resizeByUser(*main.window, 800, 600);
    ASSERT_TRUE(driver->settle([&] { return !main.reports->resized.empty(); })) << "no resize reported";
    EXPECT_EQ(main.reports->resized.back(), (PhysicalSize{800, 600}));
    EXPECT_EQ(main.window->innerSize(), (PhysicalSize{800, 600}));

    driver->moveByUser(*main.window, 300, 200);
    ASSERT_TRUE(driver->settle([&] { return !main.reports->moved.empty(); })) << "no move reported";
    // A move may be reported in several steps; the last one must hold the final position.
    driver->drain();
    EXPECT_EQ(main.reports->moved.back(), (PhysicalPosition{300, 200}));
    EXPECT_EQ(main.window->outerPosition(), main.reports->moved.back());
    // Counted since clear(): the one entry is the resize to 800x600. A second one would mean that
    // the resize was reported twice or that the move added one.
    EXPECT_EQ(main.reports->resized.size(), 1u) << "a move reported a resize";
  });
}

TEST_P(BackendContract, MaximizeFillsTheWorkAreaAndRestoreReturns) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a", {640, 480});
    driver->drain();
    const auto before = main.window->innerSize();
    main.reports->clear();
    main.window->maximize();
    // Either the request is still pending with the value true, or it has been carried out and
    // isMaximized() answers. Both are right at this moment, so the check accepts a backend that
    // acts at once and one that waits for a window manager.
    EXPECT_EQ(main.window->pendingMaximized().value_or(main.window->isMaximized()), true);
    ASSERT_TRUE(driver->settle([&] { return main.window->isMaximized(); })) << "never maximized";
    ASSERT_TRUE(driver->settle([&] { return !main.reports->resized.empty(); })) << "no resize reported";
    // Once the state has been reached no request may be left pending.
    EXPECT_FALSE(main.window->pendingMaximized());
    const auto monitor = driver->platform().monitorOf(*main.window);
    ASSERT_TRUE(monitor);
    // Bounds and not an exact width: the window must have grown beyond its 640, but its inner
    // width may be less than the work area when a frame takes some of it.
    EXPECT_GT(main.reports->resized.back().width, 640u);
    EXPECT_LE(main.reports->resized.back().width, monitor->workArea.size.width);

    main.window->unmaximize();
    // State and size can change in separate steps, so both are awaited together.
    ASSERT_TRUE(driver->settle([&] { return !main.window->isMaximized() && main.window->innerSize() == before; }))
        << "not restored";
    driver->drain();
    EXPECT_EQ(main.reports->resized.back(), *before);
  });
}

// Two requests before the window manager answered the first: the window ends
// as it was asked last, and the pending state tells the request, not the past.
TEST_P(BackendContract, MaximizeThenRestoreAtOnceEndsRestored) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a", {640, 480});
    driver->drain();
    const auto before = main.window->innerSize();
    main.window->maximize();
    main.window->unmaximize();
    EXPECT_EQ(main.window->pendingMaximized().value_or(main.window->isMaximized()), false);
    // The window starts out restored at this very size, so settle() alone would succeed before any
    // answer came. Draining first lets both requests play out, and the wait then tests where they
    // ended.
    driver->drain();
    ASSERT_TRUE(driver->settle([&] { return !main.window->isMaximized() && main.window->innerSize() == before; }));
  });
}

TEST_P(BackendContract, FocusMovesBetweenWindowsWithOneReportEach) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    // At 400 wide the windows span 50 to 450 and 600 to 1000, so they don't overlap.
    auto& first = session.open("contract-a", {400, 300}, platform::LogicalPosition{50, 50});
    auto& second = session.open("contract-b", {400, 300}, platform::LogicalPosition{600, 50});
    driver->drain();
    // open() waits for the keyboard each time, so the window opened last has it.
    EXPECT_TRUE(second.window->isFocused());
    EXPECT_FALSE(first.window->isFocused());
    first.reports->clear();
    second.reports->clear();
    driver->focusByUser(*first.window);
    ASSERT_TRUE(driver->settle([&] { return first.window->isFocused(); }));
    driver->drain();
    // The whole list is compared, so a repeated report or a brief loss of focus in between fails
    // as well.
    EXPECT_EQ(first.reports->focus, std::vector<bool>{true});
    EXPECT_EQ(second.reports->focus, std::vector<bool>{false});
    EXPECT_FALSE(second.window->isFocused());
  });
}

TEST_P(BackendContract, ThemeChangeIsReportedOncePerWindow) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& first = session.open("contract-a", {400, 300}, platform::LogicalPosition{50, 50});
    auto& second = session.open("contract-b", {400, 300}, platform::LogicalPosition{600, 50});
    // The check needs a light start: switching to dark would otherwise be no change and bring no
    // report. A driver must therefore not leave a dark theme behind for the next check.
    ASSERT_EQ(first.window->theme(), Theme::Light);
    driver->changeSystemTheme(Theme::Dark);
    // The result is not tested here, because the list comparisons below fail with more detail when
    // a report is missing.
    driver->settle([&] { return !first.reports->themes.empty() && !second.reports->themes.empty(); });
    driver->drain();
    EXPECT_EQ(first.reports->themes, std::vector<Theme>{Theme::Dark});
    EXPECT_EQ(second.reports->themes, std::vector<Theme>{Theme::Dark});
    EXPECT_EQ(first.window->theme(), Theme::Dark);
    driver->changeSystemTheme(Theme::Light);
    driver->settle([&] { return first.reports->themes.size() == 2; });
    driver->drain();
    EXPECT_EQ(first.reports->themes, (std::vector<Theme>{Theme::Dark, Theme::Light}));
  });
}

TEST_P(BackendContract, ScaleChangeReportsTheNewFactorAndSize) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a", {640, 480});
    // Skipping returns from the body only; the session then closes the window and ends the loop as
    // usual.
    if (auto why = driver->changeScale(*main.window, 2)) GTEST_SKIP() << *why;
    ASSERT_TRUE(driver->settle([&] { return !main.reports->scales.empty(); }));
    // The logical size is kept, so the physical one doubles: 640 x 2 = 1280 and 480 x 2 = 960.
    EXPECT_EQ(main.reports->scales.back(), std::make_pair(2.0, PhysicalSize{1280, 960}));
    EXPECT_EQ(main.window->scaleFactor(), 2.0);
    EXPECT_EQ(main.window->innerSize(), (PhysicalSize{1280, 960}));
  });
}

TEST_P(BackendContract, CloseRequestIsAskedAndAnsweredOnce) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    // The first click is refused, so the window must survive it unchanged and remain usable for
    // the second.
    main.reports->allowClose = false;
    driver->clickCloseButton(*main.window);
    ASSERT_TRUE(driver->settle([&] { return main.reports->closeRequests == 1; }));
    driver->drain();
    EXPECT_EQ(main.reports->destroyed, 0);
    EXPECT_TRUE(main.window->isVisible());
    EXPECT_TRUE(main.window->innerSize());

    main.reports->allowClose = true;
    driver->clickCloseButton(*main.window);
    ASSERT_TRUE(driver->settle([&] { return main.reports->destroyed == 1; }));
    driver->drain();
    // One request for each of the two clicks. Destroying the window after a permitted close must
    // not ask again.
    EXPECT_EQ(main.reports->closeRequests, 2);
    EXPECT_EQ(main.reports->destroyed, 1);
    // The session still owns the Window object, but what it stood for is gone, so the size is
    // empty and not the last known one.
    EXPECT_FALSE(main.window->innerSize());
  });
}

TEST_P(BackendContract, MenuBarShowsItemsWithTheirKeysIconsAndChecks) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    MenuNode check = item("c", "Check me");
    check.kind = MenuNode::Kind::Check;
    check.checked = true;
    MenuNode icon = item("i", "With icon", ctrl("I"));
    icon.kind = MenuNode::Kind::Icon;
    icon.icon = square();
    MenuNode nested = submenu("Nested", {item("n", "Inner")});
    nested.icon = square();
    MenuNode off = item("d", "Disabled", ctrl("D"));
    off.enabled = false;
    ASSERT_TRUE(driver->platform().setApplicationMenu(
        bar({submenu("Tools", {item("k", "Knock", ctrl("K")), check, icon, nested, off}),
             submenu("View", {predefined(PredefinedItem::Fullscreen, "Toggle Full Screen")})})));
    driver->drain();
    const auto shown = driver->menuBar(*main.window);
    // Counts are asserted before indexing, so a missing item ends the check instead of reading
    // past the end.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Tools");
    ASSERT_EQ(shown[0].children.size(), 5u);
    const auto& tools = shown[0].children;
    EXPECT_EQ(tools[0].text, "Knock");
    EXPECT_EQ(tools[0].keys, "Ctrl+K");
    // The driver leaves this empty for items without a check mark, so the comparison tells
    // "unchecked" and "not a check item" apart from "checked".
    EXPECT_EQ(tools[1].checked, std::optional(true));
    EXPECT_TRUE(tools[2].icon);
    EXPECT_EQ(tools[2].keys, "Ctrl+I");
    EXPECT_EQ(tools[3].text, "Nested");
    EXPECT_TRUE(tools[3].icon) << "a submenu's icon is not shown";
    ASSERT_EQ(tools[3].children.size(), 1u);
    EXPECT_FALSE(tools[4].enabled);
    ASSERT_EQ(shown[1].children.size(), 1u);
    // The node carried no accelerator, so the backend supplies this key itself.
    EXPECT_EQ(shown[1].children[0].keys, "F11");
  });
}

TEST_P(BackendContract, KeysReachTheMenuOnlyThroughEnabledItems) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    MenuNode off = item("d", "Disabled", ctrl("D"));
    off.enabled = false;
    // The item inside is left enabled; only its parent is disabled. Its key must be dead all the
    // same.
    MenuNode closed = submenu("Closed", {item("e", "Inside a disabled submenu", ctrl("E"))});
    closed.enabled = false;
    ASSERT_TRUE(driver->platform().setApplicationMenu(
        bar({submenu("Tools", {item("k", "Knock", ctrl("K")), off, closed}),
             submenu("View", {predefined(PredefinedItem::Fullscreen, "Toggle Full Screen")}),
             submenu("File", {predefined(PredefinedItem::Quit, "Quit")})})));
    driver->drain();
    for (const char* key : {"K", "D", "E"}) driver->pressKey(*main.window, ctrl(key));
    driver->settle([&] { return !session.app.activated.empty(); });
    // settle() returns at the first activation, which K brings. The quiet period gives D and E the
    // time to show up wrongly before the list is compared.
    driver->drain();
    EXPECT_EQ(session.app.activated, std::vector<std::string>{"k"});

    driver->pressKey(*main.window, Accelerator{.key = "F11"});
    EXPECT_TRUE(driver->settle([&] { return main.window->isFullscreen(); })) << "F11 did not go full screen";
    // Quit only calls the terminate callback, which counts here. The loop keeps running until the
    // session stops it.
    driver->pressKey(*main.window, ctrl("Q"));
    EXPECT_TRUE(driver->settle([&] { return session.app.terminations == 1; })) << "Ctrl+Q did not quit";
  });
}

TEST_P(BackendContract, PredefinedItemsActOnTheWindow) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    // Close Window then only asks, and the window remains for the steps that follow.
    main.reports->allowClose = false;
    ASSERT_TRUE(driver->platform().setApplicationMenu(
        bar({submenu("Window", {predefined(PredefinedItem::Maximize, "Zoom"),
                                predefined(PredefinedItem::CloseWindow, "Close Window"),
                                predefined(PredefinedItem::Minimize, "Minimize")}),
             submenu("App", {predefined(PredefinedItem::Quit, "Quit"), item("plain", "Plain")})})));
    driver->drain();
    ASSERT_TRUE(driver->chooseFromMenuBar(*main.window, {"Window", "Zoom"}));
    EXPECT_TRUE(driver->settle([&] { return main.window->isMaximized(); })) << "Zoom did not maximize";
    ASSERT_TRUE(driver->chooseFromMenuBar(*main.window, {"Window", "Close Window"}));
    EXPECT_TRUE(driver->settle([&] { return main.reports->closeRequests == 1; })) << "Close Window asked nothing";
    ASSERT_TRUE(driver->chooseFromMenuBar(*main.window, {"App", "Plain"}));
    ASSERT_TRUE(driver->chooseFromMenuBar(*main.window, {"App", "Quit"}));
    EXPECT_TRUE(driver->settle([&] { return session.app.terminations == 1; }));
    EXPECT_EQ(session.app.activated, std::vector<std::string>{"plain"}) << "a predefined item reported itself";
    // Minimizing comes last, so the earlier steps act on a window that is still shown.
    ASSERT_TRUE(driver->chooseFromMenuBar(*main.window, {"Window", "Minimize"}));
    EXPECT_TRUE(driver->settle([&] { return main.window->isMinimized(); })) << "Minimize did not minimize";
  });
}

TEST_P(BackendContract, PopupShowsKeysAndIconsAndStaysOnScreen) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    auto& main = session.open("contract-a");
    MenuNode icon = item("i", "With icon", ctrl("I"));
    icon.kind = MenuNode::Kind::Icon;
    // The icon is given by name here and as pixels for the submenu below, so both forms are tried.
    icon.icon = std::string("document-open");
    MenuNode nested = submenu("Nested", {item("n", "Inner")});
    nested.icon = square();
    const auto menu = bar({item("k", "Knock", ctrl("K")), icon, nested, predefined(PredefinedItem::Copy, "Copy")});
    // Neither coordinate fits a 32-bit integer, so a backend has to limit them before converting,
    // and still bring the menu onto the monitor.
    ASSERT_TRUE(driver->platform().popupMenu(*main.window, menu, platform::LogicalPosition{1e300, -1e12}));
    std::optional<ShownPopup> shown;
    // The assignment keeps the popup that ended the wait, so the checks below read that one and
    // don't ask for it again.
    ASSERT_TRUE(driver->settle([&] { return (shown = driver->shownPopup()).has_value(); })) << "no popup";
    ASSERT_EQ(shown->items.size(), 4u);
    EXPECT_EQ(shown->items[0].keys, "Ctrl+K");
    EXPECT_TRUE(shown->items[1].icon);
    EXPECT_EQ(shown->items[1].keys, "Ctrl+I") << "an icon item of a popup hides its keys";
    EXPECT_TRUE(shown->items[2].icon) << "a submenu's icon is not shown";
    EXPECT_EQ(shown->items[3].keys, "Ctrl+C");
    const auto monitor = driver->platform().monitorOf(*main.window);
    ASSERT_TRUE(monitor);
    const auto& p = shown->screenPosition;
    EXPECT_GE(p.x, monitor->position.x);
    // The right and bottom edges are exclusive: on a monitor at 0 that is 1000 wide, 0 to 999 are
    // allowed.
    EXPECT_LT(p.x, monitor->position.x + static_cast<std::int32_t>(monitor->size.width));
    EXPECT_GE(p.y, monitor->position.y);
    EXPECT_LT(p.y, monitor->position.y + static_cast<std::int32_t>(monitor->size.height));
    driver->dismissPopup();
    driver->drain();
  });
}

TEST_P(BackendContract, DroppedFilesReachTheWebViewInOrder) {
  auto driver = makeDriver();
  Session session(*driver);
  session.run([&] {
    if (auto why = driver->fileDropSupport()) GTEST_SKIP() << *why;
    auto& main = session.open("contract-a");
    // Declared before the view, so it outlives it: the handler writes to this list by reference.
    std::vector<platform::FileDrag> drags;
    platform::WebViewOptions options;
    options.label = "contract";
    options.url = "about:blank";
    options.dataFolderName = "plyx-contract-test";
    options.incognito = true;
    options.handlers.fileDrag = [&](const platform::FileDrag& drag) { drags.push_back(drag); };
    auto view = driver->platform().createWebView(*main.window, options);
    ASSERT_TRUE(view) << view.error().message;
    // The second path contains a space, so one that is split or left escaped shows in the
    // comparison.
    driver->dropFiles(**view, {"/tmp/a.txt", "/tmp/b c.txt"});
    ASSERT_TRUE(driver->settle([&] { return !drags.empty() && drags.back().stage == platform::DragStage::Drop; }));
    EXPECT_EQ(drags.front().stage, platform::DragStage::Enter);
    EXPECT_EQ(drags.front().paths, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.txt"}));
    // The drop has to carry the paths itself, the same and in the same order as when the drag
    // entered.
    EXPECT_EQ(drags.back().paths, drags.front().paths);
  });
}

}  // namespace

// Modifiers come in a fixed order whatever was pressed first, so texts can be compared as strings.
// Control and shift with "k" give "Ctrl+Shift+K"; a longer name such as "F11" is kept as it is.
std::string keysText(const platform::Accelerator& key) {
  std::string text;
  if (key.control) text += "Ctrl+";
  if (key.shift) text += "Shift+";
  if (key.alt) text += "Alt+";
  if (key.super) text += "Super+";
  std::string name = key.key;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  if (name.size() == 1) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return text + name;
}

}  // namespace plyx::contract
