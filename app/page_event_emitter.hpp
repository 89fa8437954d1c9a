#pragma once
// How the shell's window and web-view happenings reach the page as
// `shell://` events. The event command family provides the implementation;
// without one the events go nowhere.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace plyx {

class PageEventEmitter {
 public:
  virtual ~PageEventEmitter() = default;
  // To listeners targeting this window ("Window"/"WebviewWindow" of its label) and "Any".
  virtual void emitToWindow(const std::string& windowLabel, std::string_view event, const nlohmann::json& payload) = 0;
  // To listeners of a web view's happenings (the drag events).
  virtual void emitToWebview(const std::string& webviewLabel, bool isWindowContent, std::string_view event,
                             const nlohmann::json& payload) = 0;
  // To every listener.
  virtual void emitToAll(std::string_view event, const nlohmann::json& payload) = 0;
  // Whether a page listener of this window's label holds its close request.
  virtual bool holdsCloseRequest(const std::string& windowLabel) = 0;
};

}  // namespace plyx
