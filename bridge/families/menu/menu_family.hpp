#pragma once
// plugin:menu|<command>: native menus built by the page, changed by it,
// installed as the application's or a window's menu or popped up, with each
// item's clicks sent on the channel the page gave for it.

#include <memory>

#include "bridge/family.hpp"
#include "bridge/families/menu/registry.hpp"

namespace plyx::bridge {

class MenuFamily final : public Family {
 public:
  MenuFamily() : registry_(std::make_shared<menu::MenuRegistry>()) {}
  std::string name() const override { return "menu"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;
  void onExit() override;

 protected:
  Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) override;

 private:
  std::shared_ptr<menu::MenuRegistry> registry_;
};

}  // namespace plyx::bridge
