/*
 * Turns happenings in the shell into page events by pairing each one with the filter that picks
 * its listeners, then passing both to the listener registry through one common send. It also asks
 * that registry whether a page wants a say before a window closes.
 */
#include "bridge/extensions/page_event_emitter.hpp"

#include "bridge/extensions/event_extension.hpp"

namespace plyx::bridge {

// The shell is held weakly, so an event that arrives after it is gone is dropped silently. The
// locked state moves into the handle used for delivery.
void ShellEventEmitter::send(std::string_view event, const nlohmann::json& payload, const EmissionFilter& filter) {
  auto state = shell_.lock();
  if (!state) return;
  (void)registry_->emit(std::string(event), payload, filter, deliverThrough(ShellHandle(std::move(state))));
}

void ShellEventEmitter::emitToWindow(const std::string& windowLabel, std::string_view event,
                                     const nlohmann::json& payload) {
  send(event, payload, EmissionFilter::windowHappening(windowLabel));
}

void ShellEventEmitter::emitToWebview(const std::string& webviewLabel, bool isWindowContent, std::string_view event,
                                      const nlohmann::json& payload) {
  send(event, payload, EmissionFilter::webviewHappening(webviewLabel, isWindowContent));
}

void ShellEventEmitter::emitToAll(std::string_view event, const nlohmann::json& payload) {
  send(event, payload, EmissionFilter::everyone());
}

// Only a listener aimed at this very window label counts. One registered for any target does not
// hold the window open, even if it hears the event.
bool ShellEventEmitter::holdsCloseRequest(const std::string& windowLabel) {
  return registry_->anyPageListener("shell://close-requested", [&](const ListenerTarget& target) {
    return (target.kind == TargetKind::Window || target.kind == TargetKind::WebviewWindow) &&
           target.label == windowLabel;
  });
}

}  // namespace plyx::bridge
