#pragma once
// Where a popup menu opens: {"Physical": {x, y}} or {"Logical": {x, y}}.

#include <nlohmann/json.hpp>

#include "app/platform/geometry.hpp"
#include "bridge/arguments.hpp"

namespace plyx::bridge::menu {

struct PopupPosition {
  bool physical = false;
  double x = 0;
  double y = 0;

  // The position in the window's logical pixels.
  platform::LogicalPosition logical(double scaleFactor) const {
    if (!physical || scaleFactor <= 0) return {x, y};
    return {x / scaleFactor, y / scaleFactor};
  }
};

Result<PopupPosition> decodePopupPosition(const nlohmann::json& value);

}  // namespace plyx::bridge::menu

namespace plyx::bridge {

template <>
struct JsonDecoder<menu::PopupPosition> {
  static Result<menu::PopupPosition> decode(const nlohmann::json& value) { return menu::decodePopupPosition(value); }
};

}  // namespace plyx::bridge
