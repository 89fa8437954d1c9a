#pragma once
// The handle through which tasks and commands reach the running shell.
// Cheap to copy (one shared pointer), safe to use from any thread; windows,
// web views and menus themselves are touched only on the main thread.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "app/component.hpp"
#include "app/page_event_emitter.hpp"
#include "app/platform/platform.hpp"
#include "app/resource_table.hpp"
#include "app/settings.hpp"

namespace plyx {

// A window the shell holds. `window` is used on the main thread only.
struct ShellWindow {
  std::string label;
  std::unique_ptr<platform::Window> window;
  PageResourceTable resources;
};

// A web view the shell holds. `view` is used on the main thread only.
struct ShellWebView {
  std::string label;
  std::string windowLabel;
  std::unique_ptr<platform::WebView> view;
  PageResourceTable resources;
};

// Offered to exit-requested listeners when the last window is gone.
class ExitRequest {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

struct ShellState;

// The way onto the main thread's queue, held apart from the shell: background
// tasks post through it without holding the shell, so the shell is never
// released on their threads. Closed when the shell goes, before its loop.
class MainThreadDoor {
 public:
  explicit MainThreadDoor(platform::EventLoop* loop) : loop_(loop) {}
  bool post(std::function<void()> task);
  // A task run in place (on the main thread) runs with the door held: it must
  // not wait for another thread that posts.
  bool runOrPost(std::function<void()> task);
  void close();

 private:
  std::recursive_mutex mutex_;
  platform::EventLoop* loop_;
};

class ShellHandle {
 public:
  // A shell with these settings on `platform` (none for tests of code that
  // never reaches it). The calling thread is its main thread.
  static ShellHandle create(AppSettings settings, std::unique_ptr<platform::Platform> platform);

  const AppSettings& settings() const;

  // Main thread: the creating thread.
  bool isMainThread() const;
  // Queues the closure for the main thread; false once the event loop has ended.
  bool postToMain(std::function<void()> task) const;
  // Runs the task now when on the main thread with nothing posted ahead of it, else posts it.
  bool runOrPostToMain(std::function<void()> task) const;
  // Runs the closure on the main thread and waits for its result (directly
  // when already there). Fails when the event loop has ended.
  template <class F>
  auto runOnMain(F&& f) const -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (isMainThread()) {
      if constexpr (std::is_void_v<R>) {
        f();
        return {};
      } else {
        return f();
      }
    }
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto result = task->get_future();
    if (!postToMain([task] { (*task)(); })) return fail("the event loop has ended");
    if constexpr (std::is_void_v<R>) {
      result.get();
      return {};
    } else {
      return result.get();
    }
  }
  // The system layer; main thread only.
  platform::Platform& platform() const;

  // State registered by type.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    using Stored = std::remove_const_t<T>;
    return manageErased(std::type_index(typeid(Stored)), std::const_pointer_cast<Stored>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(stateErased(std::type_index(typeid(std::remove_const_t<T>))));
  }

  // Windows and web views by label; added and removed on the main thread.
  void addWindow(std::shared_ptr<ShellWindow> window) const;
  void addWebView(std::shared_ptr<ShellWebView> webview) const;
  struct RemovedWindow {
    std::shared_ptr<ShellWindow> window;  // null when no window had the label
    std::vector<std::shared_ptr<ShellWebView>> webviews;
  };
  // Forgets the window and its web views and hands them back.
  RemovedWindow removeWindow(std::string_view label) const;
  std::shared_ptr<ShellWindow> window(std::string_view label) const;
  std::vector<std::string> windowLabels() const;
  std::shared_ptr<ShellWebView> webview(std::string_view label) const;
  std::vector<std::shared_ptr<ShellWebView>> webviews() const;

  // Registers a component and initialises it with its entry of the `plugins`
  // settings (null if it has none); a failed initialisation is returned.
  Result<void> addComponent(std::shared_ptr<Component> component) const;
  // Components in registration order.
  std::shared_ptr<Component> component(std::string_view name) const;
  std::vector<std::shared_ptr<Component>> components() const;

  PageResourceTable& appResources() const;

  std::shared_ptr<PageEventEmitter> eventEmitter() const;
  void setEventEmitter(std::shared_ptr<PageEventEmitter> emitter) const;

  // Listeners asked when the last window is gone; any may prevent the exit.
  void onExitRequested(std::function<void(ExitRequest&)> listener) const;
  // Asks them; true when none prevented the exit.
  bool exitAllowed() const;

  // Listeners of the activation of menu items that are not predefined.
  void onMenuEvent(std::function<void(const std::string& itemId)> listener) const;
  void reportMenuEvent(const std::string& itemId) const;

  // The exit event: the components are told, then every native object kept
  // for the page is released.
  void releaseAtExit() const;

  // The terminate path: ends the event loop with 0, no exit-requested event.
  void terminate() const;

 private:
  friend class WeakShellHandle;
  explicit ShellHandle(std::shared_ptr<ShellState> state);

  bool manageErased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> stateErased(std::type_index type) const;

  std::shared_ptr<ShellState> state_;
};

// A handle that does not keep the shell alive, for callbacks kept by what the
// shell itself owns (windows, web views, components): a strong handle there
// would keep the shell and its platform alive for ever.
class WeakShellHandle {
 public:
  explicit WeakShellHandle(const ShellHandle& shell);
  // On the main thread. Elsewhere the handle may end up the shell's last one:
  // post through postToMain instead.
  std::optional<ShellHandle> lock() const {
    if (auto state = state_.lock()) return ShellHandle(std::move(state));
    return std::nullopt;
  }
  // From any thread, without holding the shell; false once it is gone.
  bool postToMain(std::function<void()> task) const { return door_->post(std::move(task)); }
  bool runOrPostToMain(std::function<void()> task) const { return door_->runOrPost(std::move(task)); }
  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

 private:
  std::weak_ptr<ShellState> state_;
  std::shared_ptr<MainThreadDoor> door_;
  std::thread::id mainThread_;
};

// Makes an object that holds platform objects (a ShellWindow, a ShellWebView)
// whose last reference may be dropped on any thread: it is deleted on the main
// thread then, or where it is dropped once the event loop has ended.
template <class T>
std::shared_ptr<T> makeMainThreadOwned(const ShellHandle& shell) {
  return std::shared_ptr<T>(new T(), [weak = WeakShellHandle(shell)](T* object) {
    if (!weak.onMainThread() && weak.postToMain([object] { delete object; })) return;
    delete object;
  });
}

}  // namespace plyx
