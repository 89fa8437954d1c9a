/*
 * Converts listener targets to and from their JSON form, with one table of kinds serving both
 * directions. The table gives each kind's name and says whether it carries a label, so reading and
 * writing cannot disagree on either.
 */
#include "bridge/families/event/listener_target.hpp"

#include <array>

#include "bridge/call.hpp"

namespace plyx::bridge {
namespace {

struct KindEntry {
  TargetKind kind;
  std::string_view name;
  bool hasLabel;
};

// Rows must follow the order of TargetKind, because entryOf uses the enum value as the index:
// Window is 3 and finds the fourth row. A new kind needs its row in the matching place, and its
// name in the error text below.
constexpr std::array<KindEntry, 6> kinds{{
    {TargetKind::Any, "Any", false},
    {TargetKind::AnyLabel, "AnyLabel", true},
    {TargetKind::App, "App", false},
    {TargetKind::Window, "Window", true},
    {TargetKind::Webview, "Webview", true},
    {TargetKind::WebviewWindow, "WebviewWindow", true},
}};

const KindEntry& entryOf(TargetKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view kindName(TargetKind kind) { return entryOf(kind).name; }
bool kindHasLabel(TargetKind kind) { return entryOf(kind).hasLabel; }

Result<ListenerTarget> readListenerTarget(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: " + describeJsonValue(value) + ", expected internally tagged enum ListenerTarget");
  const auto kindField = value.find("kind");
  if (kindField == value.end()) return fail("missing field `kind`");
  if (!kindField->is_string())
    return fail("invalid type: " + describeJsonValue(*kindField) + ", expected variant identifier");
  const auto& name = kindField->get_ref<const std::string&>();
  const KindEntry* entry = nullptr;
  // Names match exactly, case included, so `window` is an unknown variant.
  for (const auto& each : kinds)
    if (each.name == name) entry = &each;
  if (!entry)
    return fail("unknown variant `" + name +
                "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");

  ListenerTarget target{entry->kind, {}};
  // Any and App end here: a label sent with them is ignored, not refused.
  if (!entry->hasLabel) return target;
  const auto labelField = value.find("label");
  if (labelField == value.end()) return fail("missing field `label`");
  if (!labelField->is_string())
    return fail("invalid type: " + describeJsonValue(*labelField) + ", expected a string");
  target.label = labelField->get<std::string>();
  return target;
}

// Put together by hand to fix the key order. Only the label needs escaping, as kind names come
// from the table. Window with label main gives {"kind":"Window","label":"main"}; Any gives
// {"kind":"Any"}.
std::string listenerTargetJson(const ListenerTarget& target) {
  std::string text = "{\"kind\":\"";
  text += kindName(target.kind);
  text += '"';
  if (kindHasLabel(target.kind)) text += ",\"label\":" + toJsonText(target.label);
  text += '}';
  return text;
}

}  // namespace plyx::bridge
