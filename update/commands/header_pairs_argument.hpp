#pragma once
// Reading the update commands' header argument: an array of [name, value]
// string pairs. Stricter than the JSON library's pair conversion, which would
// take [name, value, extra] or a lone [name] without complaint.

#include <string>

#include "bridge/arguments.hpp"
#include "update/commands/command_options.hpp"

namespace plyx::bridge {

template <>
struct JsonDecoder<update::HeaderPairs> {
  static Result<update::HeaderPairs> decode(const nlohmann::json& value) {
    if (!value.is_array()) return fail("invalid type: " + describeJsonValue(value) + ", expected a sequence");
    update::HeaderPairs pairs;
    pairs.reserve(value.size());
    for (const auto& pair : value) {
      if (!pair.is_array()) return fail("invalid type: " + describeJsonValue(pair) + ", expected a tuple of size 2");
      if (pair.size() != 2)
        return fail("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
      for (const auto& part : pair)
        if (!part.is_string()) return fail("invalid type: " + describeJsonValue(part) + ", expected a string");
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return pairs;
  }
};

}  // namespace plyx::bridge
