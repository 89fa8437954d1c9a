#pragma once
// The system layer the shell runs on: the event loop, windows, web views,
// menus, screens and the pointer. Backends: app/platform/gtk (the product)
// and app/platform/headless (tests). Everything but EventLoop::post and
// EventLoop::stop runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"
#include "app/platform/menu.hpp"
#include "app/platform/web_view.hpp"
#include "app/platform/window.hpp"

namespace plyx::platform {

struct AppCallbacks {
  // The loop's first turn: the application has finished launching.
  std::function<void()> ready;
  // The terminate path (Quit, SIGTERM, SIGINT): the shell stops the loop with 0.
  std::function<void()> terminate;
  // A non-predefined menu item was chosen.
  std::function<void(const std::string& itemId)> menuItemActivated;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs until stop(); calls callbacks.ready once, on the first turn. Returns the exit code.
  virtual Result<int> run(AppCallbacks callbacks) = 0;
  // Queues a closure for the main thread; thread-safe, FIFO per poster.
  // False once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;
  // Runs the task at once when called on the loop's thread with nothing queued
  // ahead of it (so the order is the one post would give, without a turn of
  // the loop), else posts it. False once the loop has ended.
  virtual bool runOrPost(std::function<void()> task) = 0;
  // Ends run() with this exit code after the current turn; thread-safe.
  virtual void stop(int exitCode) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual EventLoop& loop() = 0;

  virtual Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowObserver observer) = 0;
  // The web view fills the window's content area (below its menu bar).
  virtual Result<std::unique_ptr<WebView>> createWebView(Window& window, const WebViewOptions& options) = 0;

  // Installs the application's menu (on Linux: the menu bar of every window
  // that has no menu of its own).
  virtual Result<void> setApplicationMenu(const MenuNode& menu) = 0;
  // Shows a context menu over the window, at a position in its content area or at the pointer.
  virtual Result<void> popupMenu(Window& window, const MenuNode& menu, std::optional<LogicalPosition> at) = 0;

  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> primaryMonitor() const = 0;
  virtual std::optional<MonitorInfo> monitorOf(const Window& window) const = 0;
  virtual PointerPosition cursorPosition() const = 0;
  virtual Theme systemTheme() const = 0;
};

}  // namespace plyx::platform
