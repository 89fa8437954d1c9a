#pragma once
// The product shell's parts, for an executable's main to run: the settings
// built from its compiled-in constants, the page bridge with the built-in
// command families, the updater with its start-up task and exit wait, one
// running shell per user, the main window's state kept between runs. The
// platform backend is the caller's choice.

#include <functional>
#include <memory>
#include <vector>

#include "app/platform/platform.hpp"
#include "app/startup.hpp"
#include "bridge/register_bridge.hpp"
#include "core/compiled_settings.hpp"

namespace plyx {

using PlatformFactory = std::function<std::unique_ptr<platform::Platform>()>;

// The page command families of components registered elsewhere (the
// updater's), entered in the bridge's registry as adapters.
std::vector<std::shared_ptr<bridge::Family>> pageCommandAdapters();

// The command lists of every family the product's compiled access manifests
// describe: the built-in families', then the adapters'.
std::vector<bridge::CommandList> productCommandLists();

// `bridgeOptions` adds families to the built-in ones (test shells add their own).
ShellParts productShellParts(const CompiledSettings& compiled, PlatformFactory makePlatform,
                             bridge::BridgeOptions bridgeOptions = {});

}  // namespace plyx
