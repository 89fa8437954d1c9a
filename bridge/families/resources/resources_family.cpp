/*
 * Closes a native object by id, searching from the narrowest owner outwards and stopping at the
 * first table that accepts it.
 */
#include "bridge/families/resources/resources_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"

namespace plyx::bridge {
namespace {

void close(const CommandCall& call) {
  auto rid = arg<ResourceId>(call, "rid");
  if (!rid) return call.reject(rid.error());

  // The calling web view's table first, then its window's, then the application's.
  auto closed = call.webview->resources.close(*rid);
  if (!closed) {
    // A window that is no longer found leaves the earlier failure in place, so the search goes on
    // to the application's table.
    if (const auto window = call.shell.window(call.webview->windowLabel)) closed = window->resources.close(*rid);
  }
  if (!closed) closed = call.shell.appResources().close(*rid);
  // The error sent is the application table's, as each later attempt overwrites the one before.
  if (!closed) return call.reject(closed.error());
  call.resolver.resolve(nullptr);
}

constexpr Command<> resourcesCommands[] = {
    {"close", close, Grant::byDefault},
};

}  // namespace

bool ResourcesFamily::handle(const CommandCall& call) { return runCommand(resourcesCommands, call); }

std::optional<CommandList> ResourcesFamily::commandList() const {
  return CommandList{"core:resources", listedCommands(resourcesCommands)};
}

}  // namespace plyx::bridge
