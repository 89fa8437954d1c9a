#pragma once
// The web-view family: the shell's web views, and where a web view sits in its window.

#include "bridge/family.hpp"

namespace plyx::bridge {

class WebviewFamily final : public Family {
 public:
  std::string name() const override { return "webview"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
};

}  // namespace plyx::bridge
