#pragma once
// What the dispatcher and the carriers share for the life of the process:
// the invoke key, the access authority, the origin rule, the command families
// and the page scripts rendered once at start-up. Kept as shell state.

#include <memory>
#include <mutex>
#include <string>

#include "bridge/access/access_authority.hpp"
#include "bridge/family_registry.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/access/local_address.hpp"

namespace plyx::bridge {

struct BridgeCore {
  InvokeKey key;
  std::shared_ptr<AccessAuthority> authority;
  LocalAddressClassifier classifier;
  std::shared_ptr<FamilyRegistry> families;
  std::string carrierScript;   // holds the key; rendered once
  std::string combinedScript;  // freeze, mode descriptor, ipc, core, events

  // A page sends every call from the same address: the last classification is
  // kept, so the address is parsed once rather than per call.
  struct LastOrigin {
    std::mutex mutex;
    std::string address;
    CallOrigin origin;
  };
  std::unique_ptr<LastOrigin> lastOrigin = std::make_unique<LastOrigin>();

  CallOrigin classify(const std::string& address) const {
    {
      std::lock_guard lock(lastOrigin->mutex);
      if (!lastOrigin->address.empty() && lastOrigin->address == address) return lastOrigin->origin;
    }
    auto origin = classifier.classify(address);
    std::lock_guard lock(lastOrigin->mutex);
    lastOrigin->address = address;
    lastOrigin->origin = origin;
    return origin;
  }
};

}  // namespace plyx::bridge
