#pragma once
// plugin:image|<command>: raw RGBA images made by the page and kept in the
// calling web view's resource table.

#include "bridge/extension.hpp"

namespace plyx::bridge {

class ImageFamily final : public Extension {
 public:
  std::string name() const override { return "image"; }
  bool handle(const CommandCall& call) override;
};

}  // namespace plyx::bridge
