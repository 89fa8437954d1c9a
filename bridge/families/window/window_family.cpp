/*
 * Answers the page's window commands from one table that pairs each command name with a handler.
 * Most handlers are windowQuery instances: they read the label, then answerQuery() finds the
 * window, runs a small query function on it and sends the JSON or rejects with the error. A query
 * therefore never touches the resolver itself, which keeps the rule of one answer per call in one
 * place. monitor_from_point reads two coordinates first and then joins the same path, while
 * get_all_windows needs no window and answers directly.
 */
#include "bridge/families/window/window_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"
#include "bridge/families/window/label_selector.hpp"
#include "bridge/families/window/shapes.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Window;

// What one window command works on; runs on the main thread.
struct WindowCall {
  // The references are valid only while answerQuery() runs, so a query must finish its work before
  // returning and keep none of them.
  const CommandCall& call;
  Window& window;
  platform::Platform& platform;
  platform::PointerPosition point;  // monitor_from_point only
};

using Query = Result<OrderedJson> (*)(const WindowCall&);

// The getter is a template argument, so each instance is a plain function that fits Query and
// carries no state. The bool converts to JSON on return.
template <bool (Window::*read)() const>
Result<OrderedJson> flag(const WindowCall& c) {
  return (c.window.*read)();
}

// A failed read leaves through PLYX_TRY, and answerQuery() then rejects the call with that error.
template <Result<PhysicalSize> (Window::*read)() const>
Result<OrderedJson> size(const WindowCall& c) {
  return sizeShape(PLYX_TRY((c.window.*read)()));
}

template <Result<PhysicalPosition> (Window::*read)() const>
Result<OrderedJson> position(const WindowCall& c) {
  return positionShape(PLYX_TRY((c.window.*read)()));
}

// The left and top edges belong to the monitor, the right and bottom edges do not. With a 1920
// wide monitor at x 0 and another at x 1920, a point at x 1920 lies only in the second. The sums
// are done in double, so fractional points and negative positions compare correctly.
bool contains(const platform::MonitorInfo& monitor, platform::PointerPosition point) {
  const double left = monitor.position.x, top = monitor.position.y;
  return point.x >= left && point.x < left + monitor.size.width && point.y >= top &&
         point.y < top + monitor.size.height;
}

// The drag region's double click: a window the user may not resize stays as it is.
Result<OrderedJson> toggleMaximize(const WindowCall& c) {
  auto& window = c.window;
  // Null is a successful answer here, so the page cannot tell a refused toggle from one that was
  // requested.
  if (!window.isResizable()) return nullptr;
  // A second toggle before the window manager answered the first undoes the
  // request, not the state the window still shows.
  if (window.pendingMaximized().value_or(window.isMaximized()))
    window.unmaximize();
  else if (window.isMaximizable())
    window.maximize();
  return nullptr;
}

Result<OrderedJson> title(const WindowCall& c) { return c.window.title(); }
Result<OrderedJson> scaleFactor(const WindowCall& c) { return c.window.scaleFactor(); }
Result<OrderedJson> theme(const WindowCall& c) { return themeShape(c.window.theme()); }
Result<OrderedJson> currentMonitor(const WindowCall& c) { return monitorShape(c.platform.monitorOf(c.window)); }
// The answer does not depend on the window, yet a label that matches none still rejects the call,
// because answerQuery() looks the window up first. The same holds for the cursor position and the
// monitor list.
Result<OrderedJson> primaryMonitor(const WindowCall& c) { return monitorShape(c.platform.primaryMonitor()); }
Result<OrderedJson> cursorPosition(const WindowCall& c) { return pointerShape(c.platform.cursorPosition()); }

Result<OrderedJson> availableMonitors(const WindowCall& c) {
  // Starting from an explicit array makes the answer [] when there are no monitors; a
  // default-constructed value would be sent as null.
  auto list = OrderedJson::array();
  for (const auto& monitor : c.platform.monitors()) list.push_back(monitorShape(monitor));
  return list;
}

Result<OrderedJson> monitorContainingPoint(const WindowCall& c) {
  // Where monitors overlap, as mirrored ones do, the first in the platform's order wins.
  for (const auto& monitor : c.platform.monitors())
    if (contains(monitor, c.point)) return monitorShape(monitor);
  // A point outside every monitor is a normal result, answered with null and not with a rejection.
  return nullptr;
}

// A coordinate of monitor_from_point: any JSON number, nothing else.
Result<double> coordinateArg(const CommandCall& call, std::string_view key) {
  const auto value = PLYX_TRY(argumentValue(call, key, false));
  // Both 12 and 12.5 pass, and the integer is converted to double below. The string "12", true and
  // null are refused with a text naming the type found.
  if (!value->is_number())
    return std::unexpected(invalidArgs(call.command, key, "invalid type: " + describeJsonValue(*value) + ", expected f64"));
  return value->get<double>();
}

// Answers the query about the window the label selects (the caller's for "").
void answerQuery(const CommandCall& call, const std::string& label, Query query, platform::PointerPosition point = {}) {
  // An empty label is replaced by the label of the window that holds the calling web view.
  const auto window = call.shell.window(label.empty() ? call.webview->windowLabel : label);
  // The entry can exist without a platform window, so both levels are checked before the
  // dereference below.
  if (!window || !window->window) return call.resolver.reject("window not found");
  auto answer = query(WindowCall{call, *window->window, call.shell.platform(), point});
  if (!answer) return call.reject(answer.error());
  resolveOrdered(call.resolver, *answer);
}

// Having the query as a template argument gives every command its own plain handler function,
// which the constexpr table can store.
template <Query query>
void windowQuery(const CommandCall& call) {
  auto label = selectorArg(call);
  if (!label) return call.reject(label.error());
  answerQuery(call, *label, query);
}

// Reads the selector, then x and y, before it looks for the window.
void monitorFromPoint(const CommandCall& call) {
  // The order decides which error the page sees: with a bad x and an unknown label, it is told
  // about x.
  auto label = selectorArg(call);
  if (!label) return call.reject(label.error());
  auto x = coordinateArg(call, "x");
  if (!x) return call.reject(x.error());
  auto y = coordinateArg(call, "y");
  if (!y) return call.reject(y.error());
  answerQuery(call, *label, monitorContainingPoint, {*x, *y});
}

// Takes no label and reads no window state, so it bypasses answerQuery().
void allWindows(const CommandCall& call) { call.resolver.resolve(call.shell.windowLabels()); }

// What the page may ask about a window: the family's commands only read,
// apart from the maximize toggle of the drag-region script.
constexpr Command<> windowCommands[] = {
    {"get_all_windows", allWindows, Grant::byDefault},
    {"title", windowQuery<title>, Grant::byDefault},
    {"inner_size", windowQuery<size<&Window::innerSize>>, Grant::byDefault},
    {"outer_size", windowQuery<size<&Window::outerSize>>, Grant::byDefault},
    {"inner_position", windowQuery<position<&Window::innerPosition>>, Grant::byDefault},
    {"outer_position", windowQuery<position<&Window::outerPosition>>, Grant::byDefault},
    {"scale_factor", windowQuery<scaleFactor>, Grant::byDefault},
    {"theme", windowQuery<theme>, Grant::byDefault},
    {"is_fullscreen", windowQuery<flag<&Window::isFullscreen>>, Grant::byDefault},
    {"is_minimized", windowQuery<flag<&Window::isMinimized>>, Grant::byDefault},
    {"is_maximized", windowQuery<flag<&Window::isMaximized>>, Grant::byDefault},
    {"is_focused", windowQuery<flag<&Window::isFocused>>, Grant::byDefault},
    {"is_decorated", windowQuery<flag<&Window::isDecorated>>, Grant::byDefault},
    {"is_resizable", windowQuery<flag<&Window::isResizable>>, Grant::byDefault},
    {"is_enabled", windowQuery<flag<&Window::isEnabled>>, Grant::byDefault},
    {"is_maximizable", windowQuery<flag<&Window::isMaximizable>>, Grant::byDefault},
    {"is_minimizable", windowQuery<flag<&Window::isMinimizable>>, Grant::byDefault},
    {"is_closable", windowQuery<flag<&Window::isClosable>>, Grant::byDefault},
    {"is_visible", windowQuery<flag<&Window::isVisible>>, Grant::byDefault},
    {"is_always_on_top", windowQuery<flag<&Window::isAlwaysOnTop>>, Grant::byDefault},
    {"current_monitor", windowQuery<currentMonitor>, Grant::byDefault},
    {"primary_monitor", windowQuery<primaryMonitor>, Grant::byDefault},
    {"available_monitors", windowQuery<availableMonitors>, Grant::byDefault},
    {"monitor_from_point", monitorFromPoint, Grant::byDefault},
    {"cursor_position", windowQuery<cursorPosition>, Grant::byDefault},
    {"internal_toggle_maximize", windowQuery<toggleMaximize>, Grant::byDefault},
};

}  // namespace

// False means that the table has no such command; a command that was found but failed has already
// been rejected through its resolver.
bool WindowFamily::handle(const CommandCall& call) { return runCommand(windowCommands, call); }

// Listing from the table that handle() searches keeps the two in step. The list is called
// `core:window`, while name() answers `window`.
std::optional<CommandList> WindowFamily::commandList() const {
  return CommandList{"core:window", listedCommands(windowCommands)};
}

}  // namespace plyx::bridge
