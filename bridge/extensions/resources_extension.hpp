#pragma once
// The resources family: the page releases a native object it holds by id.

#include "bridge/extension.hpp"

namespace plyx::bridge {

class ResourcesFamily final : public Extension {
 public:
  std::string name() const override { return "resources"; }
  bool handle(const CommandCall& call) override;
};

}  // namespace plyx::bridge
