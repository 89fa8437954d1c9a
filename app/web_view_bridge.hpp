#pragma once
// What the page bridge gives every web view the shell creates: its page
// scripts and the handlers of its two carriers. Registered as shell state by
// the bridge at start-up.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/web_view.hpp"

namespace plyx {

struct WebViewBridge {
  std::function<std::vector<std::string>(const std::string& windowLabel, const std::string& webviewLabel)> initScripts;
  std::function<void(const std::string& webviewLabel, platform::SchemeRequest, std::shared_ptr<platform::SchemeReply>)>
      handleScheme;
  std::function<void(const std::string& webviewLabel, platform::ScriptMessage)> handleMessage;
};

}  // namespace plyx
