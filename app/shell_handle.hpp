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

class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<ShellState> state);

  const AppSettings& settings() const;

  // Main thread.
  bool isMainThread() const;
  // Queues the closure for the main thread; false once the event loop has ended.
  bool postToMain(std::function<void()> task) const;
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

  // Windows and web views by label.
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

  // Listeners of the activation of menu items that are not predefined.
  void onMenuEvent(std::function<void(const std::string& itemId)> listener) const;

  // The terminate path: ends the event loop with 0, no exit-requested event.
  void terminate() const;

  const std::shared_ptr<ShellState>& shared() const { return state_; }

 private:
  bool manageErased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> stateErased(std::type_index type) const;

  std::shared_ptr<ShellState> state_;
};

// A handle that does not keep the shell alive, for callbacks kept by what the
// shell itself owns (windows, web views, components): a strong handle there
// would keep the shell and its platform alive for ever.
class WeakShellHandle {
 public:
  explicit WeakShellHandle(const ShellHandle& shell) : state_(shell.shared()) {}
  std::optional<ShellHandle> lock() const {
    if (auto state = state_.lock()) return ShellHandle(std::move(state));
    return std::nullopt;
  }

 private:
  std::weak_ptr<ShellState> state_;
};

}  // namespace plyx
