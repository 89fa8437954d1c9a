#include "bridge/families/event/event_scripts.hpp"

#include "bridge/call.hpp"

namespace plyx::bridge {

std::string listenScript(std::string_view event, std::uint32_t id, std::string_view targetJson, std::uint32_t handler) {
  std::string script =
      "(function () {"
      " const registryName = '__internal_unstable_listeners_object_id__';"
      " if (!Object.prototype.hasOwnProperty.call(window, registryName))"
      " Object.defineProperty(window, registryName, { value: Object.create(null), configurable: true });"
      " const registry = window[registryName];"
      " const name = ";
  script += toJsonText(std::string(event));
  script +=
      ";"
      " if (!registry[name]) registry[name] = Object.create(null);"
      " Object.defineProperty(registry[name], '";
  script += std::to_string(id);
  script += "', { value: { target: ";
  script += targetJson;
  script += ", handlerId: ";
  script += std::to_string(handler);
  script += " }, configurable: true, enumerable: false, writable: false }); })()";
  return script;
}

std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<const std::uint32_t> ids) {
  std::string script = "(function () { const deliver = window['__internal_unstable_listeners_function_id__'];"
                       " if (deliver) deliver({event: '";
  script += event;
  script += "', payload: ";
  script += payloadJson;
  script += "}, [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) script += ',';
    script += std::to_string(ids[i]);
  }
  script += "]); })()";
  return script;
}

}  // namespace plyx::bridge
