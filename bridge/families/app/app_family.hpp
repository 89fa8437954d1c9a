#pragma once
// The application family: who the application is.

#include "bridge/family.hpp"

namespace plyx::bridge {

// The shell platform's own version, a constant of the build.
inline constexpr std::string_view shellPlatformVersion = "2.11.3";

class AppFamily final : public Family {
 public:
  std::string name() const override { return "app"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
};

}  // namespace plyx::bridge
