/*
 * Lists the shell's web views and reports the position or size of one, reading live state on each
 * call and changing nothing. The command table serves both dispatch and the published list.
 */
#include "bridge/families/webview/webview_family.hpp"

#include "bridge/command_table.hpp"
#include "bridge/families/window/label_selector.hpp"
#include "bridge/families/window/shapes.hpp"

namespace plyx::bridge {
namespace {

// Uses ordered JSON so that each record keeps its keys as written, window_label before label.
void allWebviews(const CommandCall& call) {
  auto list = OrderedJson::array();
  for (const auto& view : call.shell.webviews())
    list.push_back(OrderedJson{{"window_label", view->windowLabel}, {"label", view->label}});
  resolveOrdered(call.resolver, list);
}

// webview_position and webview_size: the selected web view's frame inside its window, in the given shape.
template <OrderedJson (*shape)(const platform::PhysicalRect&)>
void frameCommand(const CommandCall& call) {
  auto label = selectorArg(call);
  if (!label) return call.reject(label.error());
  // An empty label stands for the calling web view; another is looked up across the shell.
  const auto view = label->empty() ? call.webview : call.shell.webview(*label);
  // A web view can be known without having a native view, and both cases give the same error.
  if (!view || !view->view) return call.resolver.reject("webview not found");
  auto bounds = view->view->bounds();
  if (!bounds) return call.reject(bounds.error());
  resolveOrdered(call.resolver, shape(*bounds));
}

// These adapters pick one half of the frame, so a single template serves both commands.
OrderedJson framePosition(const platform::PhysicalRect& frame) { return positionShape(frame.position); }
OrderedJson frameSize(const platform::PhysicalRect& frame) { return sizeShape(frame.size); }

constexpr Command<> webviewCommands[] = {
    {"get_all_webviews", allWebviews, Grant::byDefault},
    {"webview_position", frameCommand<framePosition>, Grant::byDefault},
    {"webview_size", frameCommand<frameSize>, Grant::byDefault},
};

}  // namespace

bool WebviewFamily::handle(const CommandCall& call) { return runCommand(webviewCommands, call); }

std::optional<CommandList> WebviewFamily::commandList() const {
  return CommandList{"core:webview", listedCommands(webviewCommands)};
}

}  // namespace plyx::bridge
