#pragma once
// Reading a command's named arguments from the call's JSON body. Every failure
// is the bridge's invalid-argument error:
//   "invalid args `<key>` for command `<name>`: <detail>"

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

Error invalidArgs(std::string_view command, std::string_view key, std::string_view detail);

// Turns a JSON value into T; the error is the decoder's own text. Specialise
// for a family's own records (a listener target, a menu item, ...).
template <class T>
struct JsonDecoder {
  static Result<T> decode(const nlohmann::json& value) {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return fail(e.what());
    }
  }
};

// Integers are range-checked: the JSON library would otherwise wrap -1 into
// 4294967295 or cut 7.5 to 7.
std::string describeJsonValue(const nlohmann::json& value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
struct JsonDecoder<T> {
  static Result<T> decode(const nlohmann::json& value) {
    const char* expected = std::is_signed_v<T> ? "a signed integer" : "an unsigned integer";
    const auto bad = [&] {
      return fail("invalid type: " + describeJsonValue(value) + ", expected " + expected + " of " +
                  std::to_string(sizeof(T) * 8) + " bits");
    };
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return bad();
      return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
      const auto v = value.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return bad();
      if (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return bad();
      return static_cast<T>(v);
    }
    return bad();
  }
};

template <class T>
struct JsonDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = JsonDecoder<T>::decode(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

// The raw JSON value of an argument: nullptr when an optional argument is
// absent or null; an invalid-argument error when a required one is missing,
// the body is bytes, or the key is empty.
Result<const nlohmann::json*> argumentValue(const CommandCall& call, std::string_view key, bool optional);

// A required argument.
template <class T>
Result<T> arg(const CommandCall& call, std::string_view key) {
  auto value = argumentValue(call, key, false);
  if (!value) return std::unexpected(value.error());
  auto decoded = JsonDecoder<T>::decode(**value);
  if (!decoded) return std::unexpected(invalidArgs(call.command, key, decoded.error().message));
  return decoded;
}

// An optional argument: absent or null gives an empty optional.
template <class T>
Result<std::optional<T>> optionalArg(const CommandCall& call, std::string_view key) {
  auto value = argumentValue(call, key, true);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<T>{};
  auto decoded = JsonDecoder<T>::decode(**value);
  if (!decoded) return std::unexpected(invalidArgs(call.command, key, decoded.error().message));
  return std::optional<T>(std::move(*decoded));
}

}  // namespace plyx::bridge
