#pragma once
// A part of the shell registered at start-up: the page bridge's command
// families, the channel component and the updater. Every hook runs on the
// main thread.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "app/platform/web_view.hpp"

namespace plyx {

class ShellHandle;

class Component {
 public:
  virtual ~Component() = default;
  virtual std::string name() const = 0;

  // Called once at start-up with the component's entry of the `plugins` settings (null if none).
  virtual Result<void> initialize(const ShellHandle& shell, const nlohmann::json& settings) {
    (void)shell, (void)settings;
    return {};
  }
  // Page scripts installed in every web view after the bridge's own, in registration order.
  virtual std::vector<std::string> pageScripts() const { return {}; }
  // Asked for every well-formed navigation; false cancels it.
  virtual bool allowNavigation(const std::string& webviewLabel, const std::string& url) {
    (void)webviewLabel, (void)url;
    return true;
  }
  virtual void onPageLoad(const std::string& webviewLabel, platform::PageLoadStage stage, const std::string& url) {
    (void)webviewLabel, (void)stage, (void)url;
  }
  virtual void onReady(const ShellHandle& shell) { (void)shell; }
  virtual void onExit() {}
};

}  // namespace plyx
