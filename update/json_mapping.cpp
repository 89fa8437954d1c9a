/*
 * Builds the error texts for JSON that does not fit a record. A private helper names the value's
 * type, and for scalars also its content, and the public functions put that or a field name into a
 * fixed sentence.
 */
#include "update/json_mapping.hpp"

namespace plyx::update {
namespace {

std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // The library keeps signed and unsigned integers apart, so each is read at its own width; both
    // are worded "integer".
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: return "floating point `" + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "`";
    // The dump adds the quotes and escapes, and the replace handler substitutes invalid UTF-8
    // where the default one would throw.
    case Type::string: return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "unknown value";
}

}  // namespace

std::string invalidTypeText(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string missingFieldText(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicateFieldText(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

}  // namespace plyx::update
