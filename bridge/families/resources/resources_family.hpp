#pragma once
// The resources family: the page releases a native object it holds by id.

#include "bridge/family.hpp"

namespace plyx::bridge {

class ResourcesFamily final : public Family {
 public:
  std::string name() const override { return "resources"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
};

}  // namespace plyx::bridge
