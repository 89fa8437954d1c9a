/*
 * Holds the running shell's state and the operations handles perform on it. Copies of a
 * ShellHandle share one ShellState, whose registries are locked for lookups and changes; exit and
 * menu listeners and component initialisation run with no registry lock held, so they may call
 * back into the handle. Work for the main thread goes through a MainThreadDoor that can outlive
 * the state, so a WeakShellHandle may still post and gets false once the shell is gone.
 */
#include "app/shell_handle.hpp"

#include <map>
#include <mutex>
#include <thread>
#include <typeindex>

namespace plyx {

// The shared state behind every ShellHandle, known only here. Each registry
// has its own mutex, held for single operations only.
struct ShellState {
  // Runs before the members are destroyed, so posts fail from here on while the platform still
  // exists. Members then go in reverse order of declaration, web views before windows and both
  // before the platform, so keep the platform declared above the registries. The door is null if
  // create() threw before making it.
  ~ShellState() {
    if (door) door->close();
  }

  std::shared_ptr<MainThreadDoor> door;
  std::shared_ptr<const AppSettings> settings;
  // Owned here so that handles held by background tasks never outlive it.
  std::unique_ptr<platform::Platform> platform;
  std::thread::id mainThread;  // set once, before any other thread sees the state

  mutable std::mutex stateMutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;

  mutable std::mutex windowsMutex;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows;

  mutable std::mutex webviewsMutex;
  std::map<std::string, std::shared_ptr<ShellWebView>, std::less<>> webviews;

  mutable std::mutex componentsMutex;
  std::vector<std::shared_ptr<Component>> components;

  mutable std::mutex emitterMutex;
  std::shared_ptr<PageEventEmitter> emitter;

  mutable std::mutex exitMutex;
  std::vector<std::function<void(ExitRequest&)>> exitListeners;

  mutable std::mutex menuMutex;
  std::vector<std::function<void(const std::string&)>> menuListeners;

  PageResourceTable appResources;
};

bool MainThreadDoor::post(std::function<void()> task) {
  // The lock is held across the loop call, so close() on another thread cannot finish while the
  // loop is in use. After close() the null loop_ makes this false.
  std::lock_guard lock(mutex_);
  return loop_ && loop_->post(std::move(task));
}

bool MainThreadDoor::runOrPost(std::function<void()> task) {
  // The mutex is recursive because a task run in place may post again, or close the door, on the
  // same thread.
  std::lock_guard lock(mutex_);
  return loop_ && loop_->runOrPost(std::move(task));
}

void MainThreadDoor::close() {
  std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

ShellHandle::ShellHandle(std::shared_ptr<ShellState> state) : state_(std::move(state)) {}

// Copies the door and the thread id out, so posting and the thread check never need to lock the
// weak pointer.
WeakShellHandle::WeakShellHandle(const ShellHandle& shell)
    : state_(shell.state_), door_(shell.state_->door), mainThread_(shell.state_->mainThread) {}

ShellHandle ShellHandle::create(AppSettings settings, std::unique_ptr<platform::Platform> platform) {
  auto state = std::make_shared<ShellState>();
  state->settings = std::make_shared<const AppSettings>(std::move(settings));
  state->mainThread = std::this_thread::get_id();
  state->platform = std::move(platform);
  // Must follow the platform's move into the state, where the loop is taken from. With no platform
  // the door starts closed and posts return false.
  state->door = std::make_shared<MainThreadDoor>(state->platform ? &state->platform->loop() : nullptr);
  return ShellHandle(std::move(state));
}

const AppSettings& ShellHandle::settings() const { return *state_->settings; }

bool ShellHandle::isMainThread() const {
  return std::this_thread::get_id() == state_->mainThread;
}

bool ShellHandle::postToMain(std::function<void()> task) const { return state_->door->post(std::move(task)); }

bool ShellHandle::runOrPostToMain(std::function<void()> task) const {
  return state_->door->runOrPost(std::move(task));
}

platform::Platform& ShellHandle::platform() const { return *state_->platform; }

bool ShellHandle::manageErased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(state_->stateMutex);
  // emplace keeps the first value of a type: managing a second one returns false and leaves the
  // first in place.
  return state_->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> ShellHandle::stateErased(std::type_index type) const {
  std::lock_guard lock(state_->stateMutex);
  const auto it = state_->managed.find(type);
  return it == state_->managed.end() ? nullptr : it->second;
}

void ShellHandle::addWindow(std::shared_ptr<ShellWindow> window) const {
  std::lock_guard lock(state_->windowsMutex);
  auto label = window->label;
  // emplace does not replace, so a label already present keeps its earlier window; labels must be
  // unique.
  state_->windows.emplace(std::move(label), std::move(window));
}

void ShellHandle::addWebView(std::shared_ptr<ShellWebView> webview) const {
  std::lock_guard lock(state_->webviewsMutex);
  auto label = webview->label;
  state_->webviews.emplace(std::move(label), std::move(webview));
}

// Takes the window lock and the web view lock one after the other, never together. Entries are
// moved out, not destroyed here, so the registry's references end with the caller and outside the
// locks. Removing "main" also takes each web view whose windowLabel is "main", whatever its own
// label, even if no window matched.
ShellHandle::RemovedWindow ShellHandle::removeWindow(std::string_view label) const {
  RemovedWindow removed;
  {
    std::lock_guard lock(state_->windowsMutex);
    if (auto it = state_->windows.find(label); it != state_->windows.end()) {
      removed.window = std::move(it->second);
      state_->windows.erase(it);
    }
  }
  std::lock_guard lock(state_->webviewsMutex);
  auto& all = state_->webviews;
  for (auto it = all.begin(); it != all.end();) {
    if (it->second->windowLabel == label) {
      removed.webviews.push_back(std::move(it->second));
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

std::shared_ptr<ShellWindow> ShellHandle::window(std::string_view label) const {
  std::lock_guard lock(state_->windowsMutex);
  const auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second;
}

std::vector<std::string> ShellHandle::windowLabels() const {
  std::lock_guard lock(state_->windowsMutex);
  std::vector<std::string> labels;
  for (const auto& [label, window] : state_->windows) labels.push_back(label);
  return labels;
}

std::shared_ptr<ShellWebView> ShellHandle::webview(std::string_view label) const {
  std::lock_guard lock(state_->webviewsMutex);
  const auto it = state_->webviews.find(label);
  return it == state_->webviews.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ShellWebView>> ShellHandle::webviews() const {
  std::lock_guard lock(state_->webviewsMutex);
  std::vector<std::shared_ptr<ShellWebView>> all;
  for (const auto& [label, view] : state_->webviews) all.push_back(view);
  return all;
}

// The component is listed before it is initialised and stays listed if that fails. The lock ends
// first, so initialize() may look up components.
Result<void> ShellHandle::addComponent(std::shared_ptr<Component> component) const {
  {
    std::lock_guard lock(state_->componentsMutex);
    state_->components.push_back(component);
  }
  const auto& plugins = state_->settings->plugins;
  const auto name = component->name();
  const nlohmann::json settings = plugins.is_object() && plugins.contains(name) ? plugins.at(name) : nlohmann::json();
  return component->initialize(*this, settings);
}

std::shared_ptr<Component> ShellHandle::component(std::string_view name) const {
  std::lock_guard lock(state_->componentsMutex);
  for (const auto& component : state_->components)
    if (component->name() == name) return component;
  return nullptr;
}

std::vector<std::shared_ptr<Component>> ShellHandle::components() const {
  std::lock_guard lock(state_->componentsMutex);
  return state_->components;
}

PageResourceTable& ShellHandle::appResources() const { return state_->appResources; }

std::shared_ptr<PageEventEmitter> ShellHandle::eventEmitter() const {
  std::lock_guard lock(state_->emitterMutex);
  return state_->emitter;
}

void ShellHandle::setEventEmitter(std::shared_ptr<PageEventEmitter> emitter) const {
  std::lock_guard lock(state_->emitterMutex);
  state_->emitter = std::move(emitter);
}

void ShellHandle::onExitRequested(std::function<void(ExitRequest&)> listener) const {
  std::lock_guard lock(state_->exitMutex);
  state_->exitListeners.push_back(std::move(listener));
}

bool ShellHandle::exitAllowed() const {
  std::vector<std::function<void(ExitRequest&)>> listeners;
  {
    std::lock_guard lock(state_->exitMutex);
    // Listeners run from a copy: one may register another without deadlock, and the new one is
    // first asked at the next request.
    listeners = state_->exitListeners;
  }
  ExitRequest request;
  // Each listener is asked even after one has prevented the exit; with none registered the exit is
  // allowed.
  for (auto& listener : listeners) listener(request);
  return !request.prevented();
}

void ShellHandle::onMenuEvent(std::function<void(const std::string&)> listener) const {
  std::lock_guard lock(state_->menuMutex);
  state_->menuListeners.push_back(std::move(listener));
}

void ShellHandle::reportMenuEvent(const std::string& itemId) const {
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard lock(state_->menuMutex);
    listeners = state_->menuListeners;
  }
  for (auto& listener : listeners) listener(itemId);
}

// Components are told first, before the clearing closes objects they may still use. The tables of
// web views, windows and the application follow in that order; the windows and web views
// themselves stay registered.
void ShellHandle::releaseAtExit() const {
  for (const auto& component : components()) component->onExit();
  for (const auto& webview : webviews()) webview->resources.clear();
  {
    std::lock_guard lock(state_->windowsMutex);
    for (auto& [label, window] : state_->windows) window->resources.clear();
  }
  state_->appResources.clear();
}

void ShellHandle::terminate() const { state_->platform->loop().stop(0); }

}  // namespace plyx
