#pragma once
// The updater as the page sees it: the `updater` command family (check,
// download, install, download_and_install), a thin adapter over the Updater
// component (update/updater.hpp), which holds the settings and the state.
// The family is entered in the bridge's registry only
// (bridge::BridgeOptions::adapterFamilies): the shell's one component named
// "updater" is the Updater itself.
//
// The update subsystem meets the page bridge only here.

#include <string>

#include "bridge/family.hpp"
#include "update/updater.hpp"

namespace plyx::update {

class UpdaterCommands final : public bridge::Family {
 public:
  std::string name() const override { return "updater"; }
  bool handle(const bridge::CommandCall& call) override;
  std::optional<bridge::CommandList> commandList() const override;
};

}  // namespace plyx::update
