#include "bridge/families/event/shell_event_emitter.hpp"

#include "bridge/families/event/event_family.hpp"

#include "bridge/families/window/shapes.hpp"

namespace plyx::bridge {
namespace {

// The shell builds its payloads as plain JSON objects, whose keys come out
// sorted; the page gets sizes as `width`, `height` like every other size the
// shell answers. (Positions, the scale change and the drag payloads are already
// in their order when sorted.)
OrderedJson inPageOrder(const nlohmann::json& value) {
  if (value.is_array()) {
    auto list = OrderedJson::array();
    for (const auto& each : value) list.push_back(inPageOrder(each));
    return list;
  }
  if (!value.is_object()) return OrderedJson(value);
  OrderedJson object = OrderedJson::object();
  for (const char* first : {"width", "height"})
    if (value.contains(first)) object[first] = inPageOrder(value.at(first));
  for (const auto& [key, each] : value.items())
    if (!object.contains(key)) object[key] = inPageOrder(each);
  return object;
}

}  // namespace

void ShellEventEmitter::send(std::string_view event, const nlohmann::json& payload, const EmissionFilter& filter) {
  const auto shell = shell_.lock();
  if (!shell) return;
  const auto text = inPageOrder(payload).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  (void)registry_->emit(std::string(event), payload, text, filter, deliverThrough(*shell));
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

bool ShellEventEmitter::holdsCloseRequest(const std::string& windowLabel) {
  return registry_->anyPageListener("shell://close-requested", [&](const ListenerTarget& target) {
    return (target.kind == TargetKind::Window || target.kind == TargetKind::WebviewWindow) &&
           target.label == windowLabel;
  });
}

}  // namespace plyx::bridge
