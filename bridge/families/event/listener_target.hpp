#pragma once
// Whom a listener listens on behalf of, or whom an emission is addressed to.
// JSON form: {"kind": <one of six>, "label": <text>} with `label` only for the
// four kinds that name a window or web view; `kind` is always written first.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "bridge/arguments.hpp"

namespace plyx::bridge {

enum class TargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct ListenerTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;  // empty for Any and App

  static ListenerTarget any() { return {}; }
  static ListenerTarget of(TargetKind kind, std::string label) { return {kind, std::move(label)}; }
  bool operator==(const ListenerTarget&) const = default;
};

std::string_view kindName(TargetKind kind);
bool kindHasLabel(TargetKind kind);

// Reads the JSON form: `kind` first, then `label` where the kind needs one.
Result<ListenerTarget> readListenerTarget(const nlohmann::json& value);
// Writes the JSON form as text, `kind` first.
std::string listenerTargetJson(const ListenerTarget& target);

template <>
struct JsonDecoder<ListenerTarget> {
  static Result<ListenerTarget> decode(const nlohmann::json& value) { return readListenerTarget(value); }
};

}  // namespace plyx::bridge
