#include "bridge/families/resources/resources_family.hpp"

#include "bridge/arguments.hpp"

namespace plyx::bridge {

bool ResourcesFamily::handle(const CommandCall& call) {
  if (call.command != "close") return false;
  auto rid = arg<ResourceId>(call, "rid");
  if (!rid) return call.reject(rid.error()), true;

  // The calling web view's table first, then its window's, then the application's.
  auto closed = call.webview->resources.close(*rid);
  if (!closed) {
    if (const auto window = call.shell.window(call.webview->windowLabel)) closed = window->resources.close(*rid);
  }
  if (!closed) closed = call.shell.appResources().close(*rid);
  if (!closed) return call.reject(closed.error()), true;
  call.resolver.resolve(nullptr);
  return true;
}

}  // namespace plyx::bridge
