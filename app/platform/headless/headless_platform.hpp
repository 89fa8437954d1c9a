#pragma once
// The in-memory backend: the whole platform interface with real state and no
// display, for fast deterministic tests. A test holds the HeadlessPlatform and
// fires the system's happenings through it (close button, quit, resize, ...).
// Like the real backend, every call but post/stop is for the main thread.

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/platform/platform.hpp"

namespace plyx::platform::headless {

class HeadlessWindow;
class HeadlessWebView;

class HeadlessEventLoop final : public EventLoop {
 public:
  Result<int> run(AppCallbacks callbacks) override;
  bool post(std::function<void()> task) override;
  bool runOrPost(std::function<void()> task) override;
  void stop(int exitCode) override;

  const AppCallbacks& callbacks() const { return callbacks_; }
  bool running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> stopCode_;
  bool ended_ = false;
  bool running_ = false;
  std::thread::id loopThread_;
  AppCallbacks callbacks_;
};

class HeadlessPlatform final : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  EventLoop& loop() override { return loop_; }
  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowObserver observer) override;
  Result<std::unique_ptr<WebView>> createWebView(Window& window, const WebViewOptions& options) override;
  Result<void> setApplicationMenu(const MenuNode& menu) override;
  Result<void> popupMenu(Window& window, const MenuNode& menu, std::optional<LogicalPosition> at) override;
  std::vector<MonitorInfo> monitors() const override { return monitors_; }
  std::optional<MonitorInfo> primaryMonitor() const override;
  std::optional<MonitorInfo> monitorOf(const Window& window) const override;
  PointerPosition cursorPosition() const override { return cursor_; }
  Theme systemTheme() const override { return theme_; }

  // --- test controls ---
  HeadlessEventLoop& headlessLoop() { return loop_; }
  void setMonitors(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }
  void setCursorPosition(PointerPosition position) { cursor_ = position; }
  // Window creation fails with this text from now on.
  void failWindowCreation(std::string message) { windowFailure_ = std::move(message); }
  // The system's quit (the menu's Quit, SIGTERM, SIGINT): the terminate path.
  void quit();
  // The system theme changes; every window reports it.
  void changeTheme(Theme theme);
  // The user picks a menu item by id: predefined items act, others are reported.
  bool activateMenuItem(const std::string& itemId);
  // The user picks the application menu's first standard item of this kind.
  bool activatePredefined(PredefinedItem item);
  // The user presses a key combination in the focused window. The page has it
  // first: a key it handles (preventDefault) goes no further; one it leaves
  // alone goes to the accelerators of the window's menu bar (its own menu,
  // else the application menu). True when an item acted.
  bool pressKey(const Accelerator& key, bool pageHandles = false);
  // Every key the pages were offered, in order.
  const std::vector<Accelerator>& keysOfferedToPage() const { return pageKeys_; }

  const std::optional<MenuNode>& applicationMenu() const { return appMenu_; }
  struct Popup {
    MenuNode menu;
    std::optional<LogicalPosition> at;
  };
  const std::vector<Popup>& popups() const { return popups_; }
  std::vector<HeadlessWindow*> windows() const;
  HeadlessWindow* window(const std::string& title) const;
  std::vector<HeadlessWebView*> webViews() const;
  HeadlessWindow* focusedWindow() const;

 private:
  friend class HeadlessWindow;
  friend class HeadlessWebView;
  void forget(HeadlessWindow* window);
  void reportFocusLater(HeadlessWindow* window);
  void forget(HeadlessWebView* view);
  bool actOnPredefined(const MenuNode& item);

  HeadlessEventLoop loop_;
  std::vector<MonitorInfo> monitors_;
  PointerPosition cursor_;
  Theme theme_ = Theme::Light;
  std::optional<std::string> windowFailure_;
  std::optional<MenuNode> appMenu_;
  std::vector<Popup> popups_;
  std::vector<Accelerator> pageKeys_;
  std::vector<HeadlessWindow*> windows_;
  std::vector<HeadlessWebView*> webViews_;
};

}  // namespace plyx::platform::headless
