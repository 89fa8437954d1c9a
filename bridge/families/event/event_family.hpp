#pragma once
// The event family: plugin:event|listen, unlisten, emit and emit_to. Its set-up
// makes the application's listener registry (kept as shell state) and installs
// the page event emitter through which the shell's window and web-view
// happenings reach the page.

#include <memory>

#include "bridge/family.hpp"
#include "bridge/families/event/listener_registry.hpp"

namespace plyx::bridge {

class EventFamily final : public Family {
 public:
  std::string name() const override { return "event"; }
  bool handle(const CommandCall& call) override;
  std::optional<CommandList> commandList() const override;

 protected:
  Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) override;

 private:
  std::shared_ptr<ListenerRegistry> registry_ = std::make_shared<ListenerRegistry>();
};

// Hands delivery scripts to the shell's web views by label.
DeliverToPage deliverThrough(const ShellHandle& shell);

}  // namespace plyx::bridge
