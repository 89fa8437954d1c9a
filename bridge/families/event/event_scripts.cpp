/*
 * Builds the page scripts by filling templates, each loaded once on first use and kept in a
 * function-local static. The values given to render must stand in the same order as the
 * placeholders given to load.
 */
#include "bridge/families/event/event_scripts.hpp"

#include <cstdlib>

#include "bridge/call.hpp"
#include "bridge/page_scripts.hpp"

namespace plyx::bridge {
namespace {

// The templates are compiled in; one that does not load is a fault of the build.
const ScriptTemplate& loaded(const Result<ScriptTemplate>& made) {
  if (!made) std::abort();
  return *made;
}

}  // namespace

std::string listenScript(std::string_view event, std::uint32_t id, std::string_view targetJson, std::uint32_t handler) {
  static const auto made = ScriptTemplate::load(
      "listen.js", {"__SHELL_EVENT_NAME_JSON__", "__SHELL_LISTENER_ID__", "__SHELL_TARGET_JSON__", "__SHELL_HANDLER_ID__"});
  // The event name becomes a quoted JSON string here, unlike in deliveryScript; targetJson is
  // already JSON text and is passed as it is.
  return loaded(made).render(
      {toJsonText(std::string(event)), std::to_string(id), targetJson, std::to_string(handler)});
}

std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<const std::uint32_t> ids) {
  static const auto made = ScriptTemplate::load(
      "deliver.js", {"__SHELL_EVENT_NAME__", "__SHELL_PAYLOAD_JSON__", "__SHELL_LISTENER_IDS__"});
  // Ids 3 and 7 give `3,7`; no ids give an empty list.
  std::string list;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(ids[i]);
  }
  return loaded(made).render({event, payloadJson, list});
}

}  // namespace plyx::bridge
