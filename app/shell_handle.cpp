#include "app/shell_handle.hpp"

#include "app/shell_state.hpp"

namespace plyx {

ShellHandle::ShellHandle(std::shared_ptr<ShellState> state) : state_(std::move(state)) {}

const AppSettings& ShellHandle::settings() const { return *state_->settings; }

bool ShellHandle::isMainThread() const { return std::this_thread::get_id() == state_->mainThread; }

bool ShellHandle::postToMain(std::function<void()> task) const {
  return state_->platform->loop().post(std::move(task));
}

platform::Platform& ShellHandle::platform() const { return *state_->platform; }

bool ShellHandle::manageErased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(state_->stateMutex);
  return state_->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> ShellHandle::stateErased(std::type_index type) const {
  std::lock_guard lock(state_->stateMutex);
  const auto it = state_->managed.find(type);
  return it == state_->managed.end() ? nullptr : it->second;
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

void ShellHandle::onMenuEvent(std::function<void(const std::string&)> listener) const {
  std::lock_guard lock(state_->menuMutex);
  state_->menuListeners.push_back(std::move(listener));
}

void ShellHandle::terminate() const { state_->platform->loop().stop(0); }

}  // namespace plyx
