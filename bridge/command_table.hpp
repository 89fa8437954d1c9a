#pragma once
// A family's commands as one table: each command's name, its handler and
// whether the family's default permission set grants it. handle() is one
// lookup in the table; the compiled access manifests are built from the same
// table (commandList()), so a command is declared once.
//
//   constexpr Command<ListenerRegistry> eventCommands[] = {
//       {"listen", listen, Grant::byDefault},
//       {"emit", emit, Grant::byDefault},
//   };
//   bool handle(const CommandCall& call) override { return runCommand(eventCommands, call, *registry_); }
//
// Each table has its own name (unity builds join anonymous namespaces).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/family.hpp"

namespace plyx::bridge {

// Whether the family's default permission set holds the command's allow- permission.
enum class Grant : bool { onRequest, byDefault };

// One command: the handler answers through call.resolver, exactly once. The
// context is the family state the handlers share (none for most families).
template <class... Context>
struct Command {
  std::string_view name;
  void (*run)(const CommandCall& call, Context&... context);
  Grant grant;
};

// Runs the table's command of that name; false when the table has none.
template <class Table, class... Context>
bool runCommand(const Table& table, const CommandCall& call, Context&... context) {
  const auto found = std::ranges::find(table, std::string_view(call.command), &std::ranges::range_value_t<Table>::name);
  if (found == std::ranges::end(table)) return false;
  found->run(call, context...);
  return true;
}

// The table without its handlers, in table order, for a family's CommandList.
template <class Table>
std::vector<ListedCommand> listedCommands(const Table& table) {
  std::vector<ListedCommand> listed;
  for (const auto& command : table) listed.push_back({std::string(command.name), command.grant == Grant::byDefault});
  return listed;
}

}  // namespace plyx::bridge
