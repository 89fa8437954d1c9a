#include "bridge/families/webview/webview_family.hpp"

#include <functional>
#include <map>

#include "bridge/families/window/label_selector.hpp"
#include "bridge/families/window/shapes.hpp"

namespace plyx::bridge {
namespace {

void allWebviews(const CommandCall& call) {
  auto list = OrderedJson::array();
  for (const auto& view : call.shell.webviews())
    list.push_back(OrderedJson{{"window_label", view->windowLabel}, {"label", view->label}});
  resolveOrdered(call.resolver, list);
}

// webview_position and webview_size: the selected web view's frame inside its window.
void frameQuery(const CommandCall& call, const std::function<OrderedJson(const platform::PhysicalRect&)>& shape) {
  auto label = selectorArg(call);
  if (!label) return call.reject(label.error());
  const auto view = label->empty() ? call.webview : call.shell.webview(*label);
  if (!view || !view->view) return call.resolver.reject("webview not found");
  auto bounds = view->view->bounds();
  if (!bounds) return call.reject(bounds.error());
  resolveOrdered(call.resolver, shape(*bounds));
}

const std::map<std::string, std::function<void(const CommandCall&)>, std::less<>>& commands() {
  static const std::map<std::string, std::function<void(const CommandCall&)>, std::less<>> table{
      {"get_all_webviews", allWebviews},
      {"webview_position",
       [](const CommandCall& call) {
         frameQuery(call, [](const platform::PhysicalRect& frame) { return positionShape(frame.position); });
       }},
      {"webview_size",
       [](const CommandCall& call) {
         frameQuery(call, [](const platform::PhysicalRect& frame) { return sizeShape(frame.size); });
       }},
  };
  return table;
}

}  // namespace

bool WebviewFamily::handle(const CommandCall& call) {
  const auto command = commands().find(call.command);
  if (command == commands().end()) return false;
  command->second(call);
  return true;
}

}  // namespace plyx::bridge
