/*
 * Decides which page listeners an event reaches. The factory functions reduce each way of
 * addressing to a label and a list of listener kinds, or to a flag for everyone, and selects()
 * then tests one listener against that.
 */
#include "bridge/families/event/emission_filter.hpp"

#include <algorithm>
#include <map>

namespace plyx::bridge {
namespace {

using enum TargetKind;

// Emission target kind → listener kinds selected besides "Any", labels equal.
const std::map<TargetKind, std::vector<TargetKind>>& addressing() {
  static const std::map<TargetKind, std::vector<TargetKind>> table{
      {AnyLabel, {AnyLabel, Window, Webview, WebviewWindow}},
      {App, {App}},
      {Window, {Window, AnyLabel}},
      {Webview, {Webview, AnyLabel}},
      {WebviewWindow, {WebviewWindow, AnyLabel}},
  };
  return table;
}

}  // namespace

EmissionFilter EmissionFilter::everyone() { return EmissionFilter(true, {}, {}); }

EmissionFilter EmissionFilter::toTarget(const ListenerTarget& target) {
  // Any has no row in the table, so it must be handled before at(), which throws for a missing
  // key.
  if (target.kind == Any) return everyone();
  return EmissionFilter(false, target.label, addressing().at(target.kind));
}

// Narrower than toTarget() with Window: a listener of kind AnyLabel with the same label is not
// selected here.
EmissionFilter EmissionFilter::windowHappening(std::string windowLabel) {
  return EmissionFilter(false, std::move(windowLabel), {Window, WebviewWindow});
}

// For label "main", a Window listener on "main" is selected only when the web view is the window's
// content; Webview and WebviewWindow listeners on "main" are selected either way.
EmissionFilter EmissionFilter::webviewHappening(std::string webviewLabel, bool isWindowContent) {
  if (isWindowContent) return toTarget(ListenerTarget::of(AnyLabel, std::move(webviewLabel)));
  return EmissionFilter(false, std::move(webviewLabel), {Webview, WebviewWindow});
}

bool EmissionFilter::selects(const ListenerTarget& listener) const {
  if (everyone_ || listener.kind == Any) return true;
  // Label and kind must both match: a filter for Webview "main" passes over a Window listener on
  // "main" and a Webview listener on "side".
  return listener.label == label_ && std::ranges::find(kinds_, listener.kind) != kinds_.end();
}

}  // namespace plyx::bridge
