// The running shell on the headless backend, in this process: the main window
// and web view made from the record, and the window's happenings turned into
// page events.

#include <gtest/gtest.h>

#include "app/app_menu.hpp"
#include "app/main_window.hpp"
#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_web_view.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "app/startup.hpp"

namespace plyx {
namespace {

using nlohmann::json;
using platform::headless::HeadlessPlatform;

// The defaulted comparison covers target, name and payload, so a whole log can be checked against
// an expected list, order included.
struct Emitted {
  std::string to;  // "window:<label>", "webview:<label>" or "all"
  std::string event;
  json payload;
  bool operator==(const Emitted&) const = default;
};

// Stands in for the page side: it writes down what the shell sends, in order, and answers whether
// a close request is held.
class RecordingEmitter final : public PageEventEmitter {
 public:
  void emitToWindow(const std::string& label, std::string_view event, const json& payload) override {
    log.push_back({"window:" + label, std::string(event), payload});
  }
  void emitToWebview(const std::string& label, bool, std::string_view event, const json& payload) override {
    log.push_back({"webview:" + label, std::string(event), payload});
  }
  void emitToAll(std::string_view event, const json& payload) override {
    log.push_back({"all", std::string(event), payload});
  }
  // True means the page wants to decide about the close itself, so the shell keeps the window.
  bool holdsCloseRequest(const std::string&) override { return holdClose; }

  std::vector<Emitted> log;
  bool holdClose = false;
};

// A component that notes what the shell asks and tells it, so tests can see which happenings reach
// components.
class Recorder final : public Component {
 public:
  std::string name() const override { return "recorder"; }
  // The URL is noted before the answer is worked out, so refused navigations appear in the list
  // too.
  bool allowNavigation(const std::string&, const std::string& url) override {
    asked.push_back(url);
    return url.find("forbidden") == std::string::npos;
  }
  void onPageLoad(const std::string& label, platform::PageLoadStage stage, const std::string& url) override {
    loads.push_back(label + (stage == platform::PageLoadStage::Started ? " started " : " finished ") + url);
  }
  void onReady(const ShellHandle&) override { ++readies; }
  std::vector<std::string> pageScripts() const override { return {"/* recorder script */"}; }
  std::vector<std::string> asked, loads;
  int readies = 0;
};

// Puts the recording parts into a real shell and runs it to its end. The records are members, so
// they can be examined after run has returned.
struct RunningShell {
  // Set when the shell creates its platform and owned by the shell, so it is for use while run is
  // active.
  HeadlessPlatform* platform = nullptr;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  int setups = 0;

  // Runs the shell; `act` runs right after the ready event, on the main thread.
  int run(std::function<void(const ShellHandle&, HeadlessPlatform&)> act) {
    // The parts are filled with functions the shell calls later, at the start-up stage each
    // belongs to.
    ShellParts parts;
    parts.makePlatform = [this] {
      auto made = std::make_unique<HeadlessPlatform>();
      // The address is kept before ownership passes to the shell, since that is the way for a test
      // to reach the headless controls.
      platform = made.get();
      return made;
    };
    parts.buildSettings = [] {
      return buildAppSettings(SettingsConstants{"https://app.test/", "https://u.test/desktop/latest.json", "k"});
    };
    parts.builderComponents = {recorder};
    parts.setupHook = [this](const ShellHandle&) -> Result<void> {
      ++setups;
      return {};
    };
    // The emitter is installed here, early enough to catch the creation events of the main window
    // and its web view.
    parts.onShellBuilt = [this, act](const ShellHandle& shell) {
      shell.setEventEmitter(emitter);
      // Posting defers the test's action until the loop has handled ready. The closure holds its
      // own copy of the handle, because the parameter is gone by then.
      shell.postToMain([this, act, shell] { act(shell, *platform); });
    };
    // Blocks until the shell exits and gives its exit status, so an action has to end the shell by
    // quitting or by closing the last window.
    return runShell(std::move(parts));
  }
};

// The shell must carry the settings record over to the options the backend receives, for both the
// window and its web view.
TEST(Shell, MainWindowAndWebViewFollowTheRecord) {
  RunningShell shell;
  const int status = shell.run([&](const ShellHandle& handle, HeadlessPlatform& platform) {
    ASSERT_EQ(handle.windowLabels(), std::vector<std::string>{"main"});
    ASSERT_TRUE(handle.webview("main"));
    // The headless platform finds windows by title, while the shell's handle uses the label "main"
    // for the same window.
    auto* window = platform.window("Plyx");
    ASSERT_NE(window, nullptr);
    const auto& options = window->options();
    EXPECT_EQ(options.innerSize, (platform::LogicalSize{1280, 832}));
    EXPECT_EQ(options.minInnerSize, (platform::LogicalSize{720, 560}));
    EXPECT_FALSE(options.maxInnerSize);
    EXPECT_FALSE(options.position);
    EXPECT_TRUE(options.resizable && options.decorated && options.visible && options.focused);
    ASSERT_TRUE(options.icon);
    EXPECT_EQ(options.icon->pixels.size(), 4096u);

    auto* view = window->webView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options().url, "https://app.test/");
    EXPECT_EQ(view->options().userAgent, linuxUserAgent(thisMachine()));
    // An origin has no path, so the URL's trailing slash is gone here.
    EXPECT_EQ(view->options().appOrigin, "https://app.test");
    EXPECT_EQ(view->options().dataFolderName, "com.plyxapp.desktop");
    ASSERT_FALSE(view->options().userScripts.empty());
    // Component scripts come after the shell's own, so the recorder's script is the last one.
    EXPECT_EQ(view->options().userScripts.back(), "/* recorder script */");

    // The default menu is installed, with the window and help menus identified.
    ASSERT_TRUE(platform.applicationMenu());
    EXPECT_TRUE(platform.applicationMenu()->findById(windowMenuId));
    EXPECT_TRUE(platform.applicationMenu()->findById(helpMenuId));
    // Without this the loop would keep running and run would not return.
    platform.quit();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shell.setups, 1);
  EXPECT_EQ(shell.recorder->readies, 1);
}

// Sizes and positions of the window are given to the backend in logical units and must reach the
// page multiplied by the scale factor.
TEST(Shell, WindowHappeningsBecomeShellEventsInPhysicalPixels) {
  RunningShell shell;
  shell.run([&](const ShellHandle&, HeadlessPlatform& platform) {
    auto* window = platform.window("Plyx");
    // The factor changes first, so everything after it is doubled. The event also carries the new
    // physical size: 1280 x 832 becomes 2560 x 1664.
    window->setScaleFactor(2);
    window->resizeTo({1000, 700});
    // The half unit shows that scaling comes before rounding to whole pixels: 10.5 * 2 = 21.
    window->moveTo({10.5, 20});
    window->setFocused(false);
    window->setFocused(true);
    platform.changeTheme(platform::Theme::Dark);
    // Drag positions are not scaled, so {3, 4} arrives as 3 and 4 despite the factor of 2, and
    // these events go to the web view instead of the window.
    window->webView()->drag({platform::DragStage::Enter, {"/tmp/a.txt"}, {3, 4}});
    window->webView()->drag({platform::DragStage::Over, {}, {5, 6}});
    window->webView()->drag({platform::DragStage::Drop, {"/tmp/a.txt"}, {5, 6}});
    window->webView()->drag({platform::DragStage::Leave, {}, {}});
    platform.quit();
  });
  // The first two entries come from start-up, before the action ran; the rest follow the calls
  // above one for one.
  const std::vector<Emitted> expected{
      {"all", "shell://window-created", json{{"label", "main"}}},
      {"all", "shell://webview-created", json{{"label", "main"}}},
      {"window:main", "shell://scale-change",
       json{{"scaleFactor", 2.0}, {"size", {{"width", 2560}, {"height", 1664}}}}},
      {"window:main", "shell://resize", json{{"width", 2000}, {"height", 1400}}},
      {"window:main", "shell://move", json{{"x", 21}, {"y", 40}}},
      {"window:main", "shell://blur", nullptr},
      {"window:main", "shell://focus", nullptr},
      {"window:main", "shell://theme-changed", "dark"},
      {"webview:main", "shell://drag-enter", json{{"paths", {"/tmp/a.txt"}}, {"position", {{"x", 3.0}, {"y", 4.0}}}}},
      {"webview:main", "shell://drag-over", json{{"position", {{"x", 5.0}, {"y", 6.0}}}}},
      {"webview:main", "shell://drag-drop", json{{"paths", {"/tmp/a.txt"}}, {"position", {{"x", 5.0}, {"y", 6.0}}}}},
      {"webview:main", "shell://drag-leave", nullptr},
  };
  EXPECT_EQ(shell.emitter->log, expected);
}

// Holding a close affects the close button alone. Quit takes another path and does not ask the
// page.
TEST(Shell, AHeldCloseRequestKeepsTheWindowAndQuitStillEnds) {
  RunningShell shell;
  // Set before the run, so the answer is ready when the button is clicked.
  shell.emitter->holdClose = true;
  const int status = shell.run([&](const ShellHandle& handle, HeadlessPlatform& platform) {
    platform.window("Plyx")->clickCloseButton();
    EXPECT_EQ(handle.windowLabels(), std::vector<std::string>{"main"});
    EXPECT_FALSE(platform.window("Plyx")->destroyed());
    platform.quit();
  });
  EXPECT_EQ(status, 0);
  // Being last in the log also shows that quitting sent the page neither another close request nor
  // a destroyed event.
  EXPECT_EQ(shell.emitter->log.back(), (Emitted{"window:main", "shell://close-requested", nullptr}));
}

// Writes its name to a shared list when closed, so one list shows both what was released and in
// which order.
struct Tracked : PageResource {
  explicit Tracked(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  void close() override { log->push_back(name); }
  std::vector<std::string>* log;
  std::string name;
};

TEST(Shell, ClosingTheWindowDestroysItAndReleasesWhatThePageKept) {
  RunningShell shell;
  std::vector<std::string> released;
  const int status = shell.run([&](const ShellHandle& handle, HeadlessPlatform& platform) {
    // One resource goes into each of the three tables: the web view's, the window's and the
    // application's.
    handle.webview("main")->resources.add(std::make_shared<Tracked>(&released, "webview"));
    handle.window("main")->resources.add(std::make_shared<Tracked>(&released, "window"));
    handle.appResources().add(std::make_shared<Tracked>(&released, "app"));
    // Closing the last window ends the shell by itself, so this action needs no quit.
    platform.window("Plyx")->clickCloseButton();
    EXPECT_TRUE(handle.windowLabels().empty());
    EXPECT_FALSE(handle.webview("main"));
    // The click is handled before it returns, so the order can be checked at once: web view first,
    // then window, with the application's table still full.
    EXPECT_EQ(released, (std::vector<std::string>{"webview", "window"}));
  });
  EXPECT_EQ(status, 0);
  // The application's table is emptied at the exit event.
  EXPECT_EQ(released, (std::vector<std::string>{"webview", "window", "app"}));
  const auto& last = shell.emitter->log;
  // Searched for rather than expected last, so other events may follow it.
  EXPECT_NE(std::find(last.begin(), last.end(), Emitted{"window:main", "shell://destroyed", nullptr}), last.end());
}

TEST(Shell, NavigationAsksComponentsAndLoadsAreReported) {
  RunningShell shell;
  shell.run([&](const ShellHandle& handle, HeadlessPlatform& platform) {
    // After the first page load, which begins on the turn after the ready event.
    handle.postToMain([&] {
      auto* view = platform.window("Plyx")->webView();
      // navigate tells whether the load was let through, which depends on the recorder's answer
      // for the URL.
      EXPECT_TRUE(view->navigate("https://elsewhere.test/page"));
      EXPECT_FALSE(view->navigate("https://elsewhere.test/forbidden"));
      // Text that is not a URL is refused before components are asked, which is why it is absent
      // from the asked list below.
      EXPECT_FALSE(view->navigate("::not a url::"));
      // A crash of the page's process makes the shell reload once, and the reload keeps the
      // current page instead of going back to the first.
      view->crashContentProcess();
      EXPECT_EQ(view->reloadCount(), 1u);
      EXPECT_EQ(view->url(), "https://elsewhere.test/page");
      platform.quit();
    });
  });
  // Neither the shell's first load nor the reload after the crash appears, so components are asked
  // about navigations and not about those.
  EXPECT_EQ(shell.recorder->asked,
            (std::vector<std::string>{"https://elsewhere.test/page", "https://elsewhere.test/forbidden"}));
  // The three pairs are the first load, the allowed navigation and the reload after the crash. The
  // refused URL did not start loading.
  EXPECT_EQ(shell.recorder->loads,
            (std::vector<std::string>{
                "main started https://app.test/", "main finished https://app.test/",
                "main started https://elsewhere.test/page", "main finished https://elsewhere.test/page",
                "main started https://elsewhere.test/page", "main finished https://elsewhere.test/page"}));
}

// The menu is built from the settings alone, so this test needs no running shell.
TEST(DefaultMenu, LinuxFormOfTheStandardMenu) {
  const auto settings =
      buildAppSettings(SettingsConstants{"https://app.test/", "https://u.test/desktop/latest.json", "k"});
  ASSERT_TRUE(settings);
  const auto menu = defaultApplicationMenu(*settings);
  std::vector<std::string> outline;
  for (const auto& submenu : menu.children) {
    std::string line = submenu.text + ":";
    // Items without text, such as separators, are shown as "-", which turns each submenu into one
    // line that is easy to compare.
    for (const auto& item : submenu.children) line += " " + (item.text.empty() ? std::string("-") : item.text);
    outline.push_back(line);
  }
  EXPECT_EQ(outline, (std::vector<std::string>{
                         "Plyx: About Plyx - Quit Plyx",
                         "File: Close Window",
                         "Edit: Undo Redo - Cut Copy Paste Select All",
                         "View: Toggle Full Screen",
                         "Window: Minimize Zoom - Close Window",
                         "Help:",
                     }));
  // About is the first item of the first submenu, as the outline above has just shown, so indexing
  // is enough.
  const auto& about = menu.children[0].children[0];
  ASSERT_TRUE(about.about);
  EXPECT_EQ(about.about->name, "Plyx");
  EXPECT_EQ(about.about->version, "0.1.0");
  EXPECT_FALSE(about.about->copyright);
  EXPECT_TRUE(about.about->authors.empty());
}

}  // namespace
}  // namespace plyx
