#pragma once
// plugin:image|<command>: raw RGBA images made by the page and kept in the
// calling web view's resource table.

#include "bridge/family.hpp"

namespace plyx::bridge {

class ImageFamily final : public Family {
 public:
  std::string name() const override { return "image"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
};

}  // namespace plyx::bridge
