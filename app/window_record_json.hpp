#pragma once
// JSON forms of the window record's field types. One overload per type, so the
// key table of window_record.cpp can bind every field to its reader and writer
// through the field's own type.
//
// Readers leave `out` untouched on failure and answer what they expected
// ("expected a number, found string"); the caller adds the key.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "app/window_record.hpp"

namespace plyx::window_record_json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Result<void> read(const Json& value, bool& out);
Result<void> read(const Json& value, double& out);
Result<void> read(const Json& value, std::string& out);
Result<void> read(const Json& value, WebviewUrl& out);
Result<void> read(const Json& value, LogicalPosition& out);
Result<void> read(const Json& value, PreventOverflow& out);
Result<void> read(const Json& value, Color& out);
Result<void> read(const Json& value, Theme& out);
Result<void> read(const Json& value, TitleBarStyle& out);
Result<void> read(const Json& value, BackgroundThrottling& out);
Result<void> read(const Json& value, ScrollBarStyle& out);
Result<void> read(const Json& value, EffectState& out);
Result<void> read(const Json& value, WindowEffects& out);
Result<void> read(const Json& value, DataStoreIdentifier& out);

// null is the empty optional; anything else is read as T.
template <class T>
Result<void> read(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto done = read(value, inner); !done) return done;
  out = std::move(inner);
  return {};
}

OrderedJson write(bool value);
OrderedJson write(double value);
OrderedJson write(const std::string& value);
OrderedJson write(const WebviewUrl& value);
OrderedJson write(const LogicalPosition& value);
OrderedJson write(const PreventOverflow& value);
OrderedJson write(const Color& value);
OrderedJson write(Theme value);
OrderedJson write(TitleBarStyle value);
OrderedJson write(BackgroundThrottling value);
OrderedJson write(ScrollBarStyle value);
OrderedJson write(EffectState value);
OrderedJson write(const WindowEffects& value);
OrderedJson write(const DataStoreIdentifier& value);

template <class T>
OrderedJson write(const std::optional<T>& value) {
  return value ? write(*value) : OrderedJson(nullptr);
}

}  // namespace plyx::window_record_json
