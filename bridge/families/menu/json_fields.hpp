#pragma once
// Reading optional keys of a JSON object with the bridge's decoders: absent
// and null both mean "not given".

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/arguments.hpp"
#include "core/try.hpp"

namespace plyx::bridge {

template <class T>
Result<std::optional<T>> optionalField(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  return std::optional<T>(PLYX_TRY(JsonDecoder<T>::decode(*it)));
}

}  // namespace plyx::bridge
