#pragma once
// The shell's side of page events: window and web-view happenings delivered
// to the page listeners their targets select.

#include <memory>

#include "app/page_event_emitter.hpp"
#include "app/shell_handle.hpp"
#include "bridge/families/event/listener_registry.hpp"

namespace plyx::bridge {

class ShellEventEmitter final : public PageEventEmitter {
 public:
  // Holds the shell weakly: the shell holds the emitter.
  ShellEventEmitter(WeakShellHandle shell, std::shared_ptr<ListenerRegistry> registry)
      : shell_(std::move(shell)), registry_(std::move(registry)) {}

  void emitToWindow(const std::string& windowLabel, std::string_view event, const nlohmann::json& payload) override;
  void emitToWebview(const std::string& webviewLabel, bool isWindowContent, std::string_view event,
                     const nlohmann::json& payload) override;
  void emitToAll(std::string_view event, const nlohmann::json& payload) override;
  // Only a "Window" or "WebviewWindow" listener of this label holds the window open.
  bool holdsCloseRequest(const std::string& windowLabel) override;

 private:
  // Errors while the shell sends its own events are dropped.
  void send(std::string_view event, const nlohmann::json& payload, const EmissionFilter& filter);

  WeakShellHandle shell_;
  std::shared_ptr<ListenerRegistry> registry_;
};

}  // namespace plyx::bridge
