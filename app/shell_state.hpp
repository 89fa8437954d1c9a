#pragma once
// The shared state behind every ShellHandle. Each registry has its own mutex,
// held for single operations only.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "app/shell_handle.hpp"

namespace plyx {

struct ShellState {
  std::shared_ptr<const AppSettings> settings;
  // Owned here so that handles held by background tasks never outlive it.
  std::unique_ptr<platform::Platform> ownedPlatform;
  platform::Platform* platform = nullptr;
  std::thread::id mainThread;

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

}  // namespace plyx
