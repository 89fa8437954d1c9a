#pragma once
// The window family: what the page may ask about its window (title, sizes,
// positions, flags, monitors, the pointer) and the drag region's maximize toggle.

#include "bridge/family.hpp"

namespace plyx::bridge {

class WindowFamily final : public Family {
 public:
  std::string name() const override { return "window"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
};

}  // namespace plyx::bridge
