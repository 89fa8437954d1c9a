#pragma once
// The JSON shapes the window and web-view families answer, keys in the order
// the page sees them, and how an ordered answer is sent.

#include <nlohmann/json.hpp>

#include "app/platform/geometry.hpp"
#include "bridge/call_resolver.hpp"

namespace plyx::bridge {

using OrderedJson = nlohmann::ordered_json;

OrderedJson sizeShape(platform::PhysicalSize size);
OrderedJson positionShape(platform::PhysicalPosition position);
OrderedJson pointerShape(platform::PointerPosition position);
// name, size, position, workArea {position, size}, scaleFactor.
OrderedJson monitorShape(const platform::MonitorInfo& monitor);
OrderedJson monitorShape(const std::optional<platform::MonitorInfo>& monitor);
OrderedJson themeShape(platform::Theme theme);

// Resolves with the value's text, keeping its key order (invalid UTF-8 becomes U+FFFD).
void resolveOrdered(const CallResolver& resolver, const OrderedJson& value);

}  // namespace plyx::bridge
