#include "bridge/families/window/window_family.hpp"

#include <functional>
#include <map>

#include "bridge/arguments.hpp"
#include "bridge/families/window/label_selector.hpp"
#include "bridge/families/window/shapes.hpp"

namespace plyx::bridge {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Window;

// What one window command works on; runs on the main thread.
struct WindowCall {
  const CommandCall& call;
  Window& window;
  platform::Platform& platform;
  platform::PointerPosition point;  // monitor_from_point only
};

using Query = std::function<Result<OrderedJson>(const WindowCall&)>;

Query flag(bool (Window::*read)() const) {
  return [read](const WindowCall& c) -> Result<OrderedJson> { return (c.window.*read)(); };
}

Query size(Result<PhysicalSize> (Window::*read)() const) {
  return [read](const WindowCall& c) -> Result<OrderedJson> {
    auto value = (c.window.*read)();
    if (!value) return std::unexpected(value.error());
    return sizeShape(*value);
  };
}

Query position(Result<PhysicalPosition> (Window::*read)() const) {
  return [read](const WindowCall& c) -> Result<OrderedJson> {
    auto value = (c.window.*read)();
    if (!value) return std::unexpected(value.error());
    return positionShape(*value);
  };
}

bool contains(const platform::MonitorInfo& monitor, platform::PointerPosition point) {
  const double left = monitor.position.x, top = monitor.position.y;
  return point.x >= left && point.x < left + monitor.size.width && point.y >= top &&
         point.y < top + monitor.size.height;
}

// The drag region's double click: a window the user may not resize stays as it is.
Result<OrderedJson> toggleMaximize(const WindowCall& c) {
  auto& window = c.window;
  if (!window.isResizable()) return nullptr;
  // A second toggle before the window manager answered the first undoes the
  // request, not the state the window still shows.
  if (window.pendingMaximized().value_or(window.isMaximized()))
    window.unmaximize();
  else if (window.isMaximizable())
    window.maximize();
  return nullptr;
}

const std::map<std::string, Query, std::less<>>& queries() {
  static const std::map<std::string, Query, std::less<>> table{
      {"title", [](const WindowCall& c) -> Result<OrderedJson> { return c.window.title(); }},
      {"inner_size", size(&Window::innerSize)},
      {"outer_size", size(&Window::outerSize)},
      {"inner_position", position(&Window::innerPosition)},
      {"outer_position", position(&Window::outerPosition)},
      {"scale_factor", [](const WindowCall& c) -> Result<OrderedJson> { return c.window.scaleFactor(); }},
      {"theme", [](const WindowCall& c) -> Result<OrderedJson> { return themeShape(c.window.theme()); }},
      {"is_fullscreen", flag(&Window::isFullscreen)},
      {"is_minimized", flag(&Window::isMinimized)},
      {"is_maximized", flag(&Window::isMaximized)},
      {"is_focused", flag(&Window::isFocused)},
      {"is_decorated", flag(&Window::isDecorated)},
      {"is_resizable", flag(&Window::isResizable)},
      {"is_enabled", flag(&Window::isEnabled)},
      {"is_maximizable", flag(&Window::isMaximizable)},
      {"is_minimizable", flag(&Window::isMinimizable)},
      {"is_closable", flag(&Window::isClosable)},
      {"is_visible", flag(&Window::isVisible)},
      {"is_always_on_top", flag(&Window::isAlwaysOnTop)},
      {"current_monitor",
       [](const WindowCall& c) -> Result<OrderedJson> { return monitorShape(c.platform.monitorOf(c.window)); }},
      {"primary_monitor",
       [](const WindowCall& c) -> Result<OrderedJson> { return monitorShape(c.platform.primaryMonitor()); }},
      {"available_monitors",
       [](const WindowCall& c) -> Result<OrderedJson> {
         auto list = OrderedJson::array();
         for (const auto& monitor : c.platform.monitors()) list.push_back(monitorShape(monitor));
         return list;
       }},
      {"monitor_from_point",
       [](const WindowCall& c) -> Result<OrderedJson> {
         for (const auto& monitor : c.platform.monitors())
           if (contains(monitor, c.point)) return monitorShape(monitor);
         return nullptr;
       }},
      {"cursor_position",
       [](const WindowCall& c) -> Result<OrderedJson> { return pointerShape(c.platform.cursorPosition()); }},
      {"internal_toggle_maximize", toggleMaximize},
  };
  return table;
}

// A coordinate of monitor_from_point: any JSON number, nothing else.
Result<double> coordinateArg(const CommandCall& call, std::string_view key) {
  auto value = argumentValue(call, key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number())
    return std::unexpected(invalidArgs(call.command, key, "invalid type: " + describeJsonValue(**value) + ", expected f64"));
  return (*value)->get<double>();
}

}  // namespace

bool WindowFamily::handle(const CommandCall& call) {
  if (call.command == "get_all_windows") {
    call.resolver.resolve(call.shell.windowLabels());
    return true;
  }
  const auto query = queries().find(call.command);
  if (query == queries().end()) return false;

  auto label = selectorArg(call);
  if (!label) return call.reject(label.error()), true;
  platform::PointerPosition point;
  if (call.command == "monitor_from_point") {
    auto x = coordinateArg(call, "x");
    if (!x) return call.reject(x.error()), true;
    auto y = coordinateArg(call, "y");
    if (!y) return call.reject(y.error()), true;
    point = {*x, *y};
  }
  const auto window = call.shell.window(label->empty() ? call.webview->windowLabel : *label);
  if (!window || !window->window) return call.resolver.reject("window not found"), true;

  auto answer = query->second(WindowCall{call, *window->window, call.shell.platform(), point});
  if (!answer) return call.reject(answer.error()), true;
  resolveOrdered(call.resolver, *answer);
  return true;
}

}  // namespace plyx::bridge
