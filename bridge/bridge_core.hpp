#pragma once
// What the dispatcher and the carriers share for the life of the process:
// the invoke key, the access authority, the origin rule, the command families
// and the page scripts rendered once at start-up. Kept as shell state.

#include <memory>
#include <string>

#include "bridge/access_authority.hpp"
#include "bridge/extension_registry.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/local_address.hpp"

namespace plyx::bridge {

struct BridgeCore {
  InvokeKey key;
  std::shared_ptr<AccessAuthority> authority;
  LocalAddressClassifier classifier;
  std::shared_ptr<ExtensionRegistry> extensions;
  std::string carrierScript;   // holds the key; rendered once
  std::string combinedScript;  // freeze, mode descriptor, ipc, core, events
};

}  // namespace plyx::bridge
