#pragma once
// Plugs the page bridge into a shell being assembled (ShellParts::registerBridge).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "bridge/access/access_authority.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

// Makes the invoke key from the 16 start-up bytes, builds the access authority,
// renders the page scripts, sets the shell's PageBridge (page scripts and carriers),
// then registers and initialises, in this order: the built-in command families
// (bridge/families/builtin.cpp, in its order), the shared records, the channel
// component, and finally the options' extra families; the adapter families
// join the registry last. The compiled authority is built from the built-in
// and adapter families' command lists.
struct BridgeOptions {
  // Families registered after the channel component (test builds add their own here).
  std::vector<std::shared_ptr<Family>> extraFamilies;
  // Page-command adapters of components registered elsewhere (the updater's):
  // entered in the bridge's registry only, since the component they adapt
  // receives the settings and the shell's hooks.
  std::vector<std::shared_ptr<Family>> adapterFamilies;
  // The access authority; the compiled one when not given (test builds grant
  // their own families through one of their own).
  std::shared_ptr<AccessAuthority> authority;
};

Result<void> registerBridge(const ShellHandle& shell, std::span<const std::uint8_t, 16> key, BridgeOptions options);

inline Result<void> registerBridge(const ShellHandle& shell, std::span<const std::uint8_t, 16> key) {
  return registerBridge(shell, key, BridgeOptions{});
}

}  // namespace plyx::bridge
