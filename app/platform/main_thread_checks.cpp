/*
 * Wraps a platform backend so that a call or callback on the wrong thread aborts the process with
 * the name of the call. CheckedPlatform records the thread it is built on and passes copies of
 * that rule to the windows, web views and loop it hands out. Calls go inward through a call()
 * helper that checks and then forwards, while callbacks are wrapped on their way to the backend
 * and checked when it raises them. Windows passed back in are unwrapped first, so the backend sees
 * its own objects.
 */
#include "app/platform/main_thread_checks.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "core/try.hpp"

namespace plyx::platform {
namespace {

// The thread that made the backend. A copy is cheap and never changes.
class ThreadRule {
 public:
  // Whichever thread constructs the rule becomes the owner; copies keep that id, wherever they are
  // made.
  ThreadRule() : owner_(std::this_thread::get_id()) {}
  void check(const char* call) const {
    if (std::this_thread::get_id() == owner_) return;
    // A broken rule is a bug in the shell: stop where it happened, in the debugger or the core file.
    std::fprintf(stderr, "plyx: %s ran off the main thread\n", call);
    std::abort();
  }

 private:
  std::thread::id owner_;
};

// A callback the backend raises, checked to arrive on the main thread.
template <typename R, typename... Args>
std::function<R(Args...)> checked(const ThreadRule& rule, const char* call, std::function<R(Args...)> callback) {
  // An empty callback must stay empty. Backends test for one before calling, and a wrapper around
  // nothing would pass that test and then throw bad_function_call. The headless window, for
  // instance, closes freely when closeRequested is empty.
  if (!callback) return callback;
  // The rule is captured by value, so the callback does not depend on the wrapper that made it.
  // The name is kept as a bare pointer and must outlive the callback, which string literals do.
  return [rule, call, callback = std::move(callback)](Args... args) -> R {
    rule.check(call);
    return callback(std::forward<Args>(args)...);
  };
}

// Each field has to be listed by hand: a callback added to WindowObserver but left out here would
// reach the backend empty and never fire. The same holds for the two overloads below.
WindowObserver checked(const ThreadRule& rule, WindowObserver observer) {
  return {
      .resized = checked(rule, "WindowObserver::resized", std::move(observer.resized)),
      .moved = checked(rule, "WindowObserver::moved", std::move(observer.moved)),
      .closeRequested = checked(rule, "WindowObserver::closeRequested", std::move(observer.closeRequested)),
      .destroyed = checked(rule, "WindowObserver::destroyed", std::move(observer.destroyed)),
      .focusChanged = checked(rule, "WindowObserver::focusChanged", std::move(observer.focusChanged)),
      .scaleChanged = checked(rule, "WindowObserver::scaleChanged", std::move(observer.scaleChanged)),
      .themeChanged = checked(rule, "WindowObserver::themeChanged", std::move(observer.themeChanged)),
  };
}

WebViewHandlers checked(const ThreadRule& rule, WebViewHandlers handlers) {
  return {
      .ipcScheme = checked(rule, "WebViewHandlers::ipcScheme", std::move(handlers.ipcScheme)),
      .ipcMessage = checked(rule, "WebViewHandlers::ipcMessage", std::move(handlers.ipcMessage)),
      .allowNavigation = checked(rule, "WebViewHandlers::allowNavigation", std::move(handlers.allowNavigation)),
      .pageLoad = checked(rule, "WebViewHandlers::pageLoad", std::move(handlers.pageLoad)),
      .fileDrag = checked(rule, "WebViewHandlers::fileDrag", std::move(handlers.fileDrag)),
  };
}

AppCallbacks checked(const ThreadRule& rule, AppCallbacks callbacks) {
  return {
      .ready = checked(rule, "AppCallbacks::ready", std::move(callbacks.ready)),
      .terminate = checked(rule, "AppCallbacks::terminate", std::move(callbacks.terminate)),
      .menuItemActivated = checked(rule, "AppCallbacks::menuItemActivated", std::move(callbacks.menuItemActivated)),
  };
}

// Owns the backend's window and forwards the whole Window interface to it. A new method should go
// through call() like the others, or it will run unchecked.
class CheckedWindow final : public Window {
 public:
  CheckedWindow(std::unique_ptr<Window> backend, ThreadRule rule) : backend_(std::move(backend)), rule_(rule) {}
  // The body runs before the members are destroyed, so the check comes before the backend window's
  // own destructor.
  ~CheckedWindow() override { rule_.check("Window::~Window"); }
  Window& backend() const { return *backend_; }

  std::string title() const override { return call("Window::title").title(); }
  Result<PhysicalSize> innerSize() const override { return call("Window::innerSize").innerSize(); }
  Result<PhysicalSize> outerSize() const override { return call("Window::outerSize").outerSize(); }
  Result<PhysicalPosition> innerPosition() const override { return call("Window::innerPosition").innerPosition(); }
  Result<PhysicalPosition> outerPosition() const override { return call("Window::outerPosition").outerPosition(); }
  double scaleFactor() const override { return call("Window::scaleFactor").scaleFactor(); }
  Theme theme() const override { return call("Window::theme").theme(); }

  bool isFullscreen() const override { return call("Window::isFullscreen").isFullscreen(); }
  bool isMinimized() const override { return call("Window::isMinimized").isMinimized(); }
  bool isMaximized() const override { return call("Window::isMaximized").isMaximized(); }
  bool isFocused() const override { return call("Window::isFocused").isFocused(); }
  bool isDecorated() const override { return call("Window::isDecorated").isDecorated(); }
  bool isResizable() const override { return call("Window::isResizable").isResizable(); }
  bool isEnabled() const override { return call("Window::isEnabled").isEnabled(); }
  bool isMaximizable() const override { return call("Window::isMaximizable").isMaximizable(); }
  bool isMinimizable() const override { return call("Window::isMinimizable").isMinimizable(); }
  bool isClosable() const override { return call("Window::isClosable").isClosable(); }
  bool isVisible() const override { return call("Window::isVisible").isVisible(); }
  bool isAlwaysOnTop() const override { return call("Window::isAlwaysOnTop").isAlwaysOnTop(); }

  void maximize() override { call("Window::maximize").maximize(); }
  void unmaximize() override { call("Window::unmaximize").unmaximize(); }
  std::optional<bool> pendingMaximized() const override { return call("Window::pendingMaximized").pendingMaximized(); }
  void minimize() override { call("Window::minimize").minimize(); }
  void setFullscreen(bool on) override { call("Window::setFullscreen").setFullscreen(on); }
  void present(std::string_view activationToken) override { call("Window::present").present(activationToken); }
  void requestClose() override { call("Window::requestClose").requestClose(); }
  void destroy() override { call("Window::destroy").destroy(); }
  Result<void> setMenu(const MenuNode* menu) override { return call("Window::setMenu").setMenu(menu); }

 private:
  // Checks before handing out the backend, so a call on the wrong thread stops before it touches
  // any window state. It is const so that the getters can use it too, yet returns a mutable window
  // for the setters.
  Window& call(const char* name) const {
    rule_.check(name);
    return *backend_;
  }

  std::unique_ptr<Window> backend_;
  ThreadRule rule_;
};

// Owns the backend's web view in the same way as CheckedWindow owns its window. The handlers are
// not dealt with here; createWebView wraps them before the backend view exists.
class CheckedWebView final : public WebView {
 public:
  CheckedWebView(std::unique_ptr<WebView> backend, ThreadRule rule) : backend_(std::move(backend)), rule_(rule) {}
  ~CheckedWebView() override { rule_.check("WebView::~WebView"); }

  void evaluateScript(std::string script) override {
    call("WebView::evaluateScript").evaluateScript(std::move(script));
  }
  void reload() override { call("WebView::reload").reload(); }
  std::string url() const override { return call("WebView::url").url(); }
  Result<PhysicalRect> bounds() const override { return call("WebView::bounds").bounds(); }

 private:
  WebView& call(const char* name) const {
    rule_.check(name);
    return *backend_;
  }

  std::unique_ptr<WebView> backend_;
  ThreadRule rule_;
};

// Refers to the backend's loop without owning it, so the backend must outlive this object.
class CheckedEventLoop final : public EventLoop {
 public:
  CheckedEventLoop(EventLoop& backend, ThreadRule rule) : backend_(backend), rule_(rule) {}

  Result<int> run(AppCallbacks callbacks) override {
    rule_.check("EventLoop::run");
    // Wrapped here because run() is where the backend receives the application's callbacks.
    return backend_.run(checked(rule_, std::move(callbacks)));
  }
  // These three go through unchecked because other threads may call them. The posted task is
  // passed on as it is, without a check of the thread it runs on.
  bool post(std::function<void()> task) override { return backend_.post(std::move(task)); }
  bool runOrPost(std::function<void()> task) override { return backend_.runOrPost(std::move(task)); }
  void stop(int exitCode) override { backend_.stop(exitCode); }

 private:
  EventLoop& backend_;
  ThreadRule rule_;
};

// The backend's own window behind one the shell holds.
const Window& backendOf(const Window& window) {
  // A window that is not a CheckedWindow gives a null pointer here and is passed on unchanged.
  const auto* wrapped = dynamic_cast<const CheckedWindow*>(&window);
  return wrapped ? wrapped->backend() : window;
}
// as_const selects the const overload; without it this function would call itself forever. Casting
// const away is valid because the caller passed a mutable window.
Window& backendOf(Window& window) { return const_cast<Window&>(backendOf(std::as_const(window))); }

class CheckedPlatform final : public Platform {
 public:
  // The rule is the first member and is built on the calling thread, so the platform has to be
  // wrapped on the main thread.
  explicit CheckedPlatform(std::unique_ptr<Platform> backend)
      : backend_(std::move(backend)), loop_(backend_->loop(), rule_) {}
  ~CheckedPlatform() override { rule_.check("Platform::~Platform"); }

  // Any thread: the loop's post and stop are how other threads reach the main one.
  EventLoop& loop() override { return loop_; }

  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowObserver observer) override {
    // The observer is wrapped before the backend gets it, so events raised while the window is
    // still being created are checked as well.
    auto made = PLYX_TRY(call("Platform::createWindow").createWindow(options, checked(rule_, std::move(observer))));
    return std::make_unique<CheckedWindow>(std::move(made), rule_);
  }
  Result<std::unique_ptr<WebView>> createWebView(Window& window, const WebViewOptions& options) override {
    // The caller's options are const, so a copy carries the wrapped handlers; the other options
    // reach the backend unchanged.
    WebViewOptions backendOptions = options;
    backendOptions.handlers = checked(rule_, options.handlers);
    // The backend gets the window it made itself, not the CheckedWindow around it, which it would
    // not recognise as its own type.
    auto made = PLYX_TRY(call("Platform::createWebView").createWebView(backendOf(window), backendOptions));
    return std::make_unique<CheckedWebView>(std::move(made), rule_);
  }
  Result<void> setApplicationMenu(const MenuNode& menu) override {
    return call("Platform::setApplicationMenu").setApplicationMenu(menu);
  }
  Result<void> popupMenu(Window& window, const MenuNode& menu, std::optional<LogicalPosition> at) override {
    return call("Platform::popupMenu").popupMenu(backendOf(window), menu, at);
  }
  std::vector<MonitorInfo> monitors() const override { return call("Platform::monitors").monitors(); }
  std::optional<MonitorInfo> primaryMonitor() const override {
    return call("Platform::primaryMonitor").primaryMonitor();
  }
  std::optional<MonitorInfo> monitorOf(const Window& window) const override {
    // Unwrapped for the same reason as in createWebView, through the const overload.
    return call("Platform::monitorOf").monitorOf(backendOf(window));
  }
  PointerPosition cursorPosition() const override { return call("Platform::cursorPosition").cursorPosition(); }
  Theme systemTheme() const override { return call("Platform::systemTheme").systemTheme(); }

 private:
  Platform& call(const char* name) const {
    rule_.check(name);
    return *backend_;
  }

  // The order of these members matters. The loop's initialiser uses both the rule and the backend,
  // so they come first; destruction runs in reverse, so the loop wrapper goes before the backend
  // it refers to.
  ThreadRule rule_;
  std::unique_ptr<Platform> backend_;
  CheckedEventLoop loop_;
};

}  // namespace

std::unique_ptr<Platform> withMainThreadChecks(std::unique_ptr<Platform> backend) {
  // With checks turned off the caller gets its own backend back, with no wrapper and no cost per
  // call.
  if constexpr (!mainThreadChecksEnabled()) return backend;
  // A null backend is returned as null, because the CheckedPlatform constructor calls loop() on it
  // straight away.
  if (!backend) return backend;
  return std::make_unique<CheckedPlatform>(std::move(backend));
}

}  // namespace plyx::platform
