#pragma once
// Which listeners one emission reaches, judged by each listener's target.

#include <string>
#include <vector>

#include "bridge/families/event/listener_target.hpp"

namespace plyx::bridge {

class EmissionFilter {
 public:
  // No filter: every listener of the name (emit, and the creation events).
  static EmissionFilter everyone();
  // emit_to: "Any" is exactly emit; other targets select "Any" listeners and
  // the kinds of the addressing table with the same label.
  static EmissionFilter toTarget(const ListenerTarget& target);
  // A window's happenings (resize, move, focus, close requested, ...):
  // "Window" and "WebviewWindow" of its label, and "Any".
  static EmissionFilter windowHappening(std::string windowLabel);
  // A web view's drag events: addressed as "AnyLabel" when the web view is its
  // window's content, otherwise to "Webview" and "WebviewWindow" of its label.
  static EmissionFilter webviewHappening(std::string webviewLabel, bool isWindowContent);

  bool selects(const ListenerTarget& listener) const;

 private:
  EmissionFilter(bool everyone, std::string label, std::vector<TargetKind> kinds)
      : everyone_(everyone), label_(std::move(label)), kinds_(std::move(kinds)) {}

  bool everyone_;
  std::string label_;
  std::vector<TargetKind> kinds_;  // listener kinds selected besides "Any", each with label_
};

}  // namespace plyx::bridge
