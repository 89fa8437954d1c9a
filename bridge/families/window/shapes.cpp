/*
 * Builds the JSON objects that window and web-view commands answer with, and sends them. The small
 * shapes nest inside the monitor shape, and resolveOrdered() is the last step, turning a finished
 * value into response text.
 */
#include "bridge/families/window/shapes.hpp"

namespace plyx::bridge {

OrderedJson sizeShape(platform::PhysicalSize size) {
  return OrderedJson{{"width", size.width}, {"height", size.height}};
}

OrderedJson positionShape(platform::PhysicalPosition position) {
  return OrderedJson{{"x", position.x}, {"y", position.y}};
}

OrderedJson pointerShape(platform::PointerPosition position) {
  return OrderedJson{{"x", position.x}, {"y", position.y}};
}

OrderedJson monitorShape(const platform::MonitorInfo& monitor) {
  OrderedJson shape;
  // A monitor without a name still gets the `name` key, holding null.
  shape["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr);
  shape["size"] = sizeShape(monitor.size);
  shape["position"] = positionShape(monitor.position);
  shape["workArea"] = OrderedJson{{"position", positionShape(monitor.workArea.position)},
                                  {"size", sizeShape(monitor.workArea.size)}};
  shape["scaleFactor"] = monitor.scaleFactor;
  return shape;
}

OrderedJson monitorShape(const std::optional<platform::MonitorInfo>& monitor) {
  return monitor ? monitorShape(*monitor) : OrderedJson(nullptr);
}

OrderedJson themeShape(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

// Indent -1 gives compact text on one line. Without the replace handler, dump() would throw on a
// string that is not valid UTF-8.
void resolveOrdered(const CallResolver& resolver, const OrderedJson& value) {
  resolver.respond(BridgeResponse::ok(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)));
}

}  // namespace plyx::bridge
