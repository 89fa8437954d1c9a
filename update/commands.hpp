#pragma once
// The update component as the page sees it: the `updater` command family
// (check, download, install, download_and_install). This is the shell's one
// component named "updater": initialising it with the `plugins.updater`
// settings registers the update state that the start-up task uses too.
//
// The update subsystem meets the page bridge only here.

#include <string>

#include "bridge/extension.hpp"
#include "update/update_component.hpp"

namespace plyx::update {

class UpdaterCommands final : public bridge::Extension {
 public:
  explicit UpdaterCommands(UpdateComponentSeams seams = {}) : seams_(std::move(seams)) {}

  std::string name() const override { return "updater"; }
  bool handle(const bridge::CommandCall& call) override;

 protected:
  Result<void> setup(const ShellHandle& shell, const nlohmann::json& settings) override;

 private:
  UpdateComponentSeams seams_;
};

}  // namespace plyx::update
