/*
 * Finds a named argument in a call's JSON body, tells a missing one from one that may be left out,
 * and words the errors for what cannot be read.
 */
#include "bridge/arguments.hpp"

namespace plyx::bridge {

Error invalidArgs(std::string_view command, std::string_view key, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return Error{std::move(text)};
}

std::string describeJsonValue(const nlohmann::json& value) {
  // The number -1 is described as "number `-1`", other kinds by type name alone, such as "string".
  if (value.is_number()) return std::string(value.type_name()) + " `" + value.dump() + "`";
  return value.type_name();
}

// A bytes body is an error even for an optional key, while JSON that is not an object counts as
// lacking the key.
Result<const nlohmann::json*> argumentValue(const CommandCall& call, std::string_view key, bool optional) {
  const auto& name = call.command;
  if (key.empty() && !optional)
    return std::unexpected(
        invalidArgs(name, key, "command " + name + " has an argument with no name with a non-optional value"));
  if (call.body.isBytes())
    return std::unexpected(invalidArgs(
        name, key,
        "command " + name + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload"));
  const auto& body = call.body.json();
  const nlohmann::json* found = nullptr;
  if (body.is_object()) {
    const auto it = body.find(key);
    if (it != body.end()) found = &*it;
  }
  if (found && !found->is_null()) return found;
  if (optional) return nullptr;
  if (found) return found;  // a required argument given as null: the decoder says what it expected
  return std::unexpected(invalidArgs(name, key, "command " + name + " missing required key " + std::string(key)));
}

}  // namespace plyx::bridge
