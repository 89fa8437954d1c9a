/*
 * Holds one table of command families per shell, guarded by a mutex and looked up by name. A
 * family enters it through its own initialize(), which registers first and sets up afterwards, so
 * a duplicate name fails before any setup runs.
 */
#include "bridge/extension_registry.hpp"

namespace plyx::bridge {

std::shared_ptr<ExtensionRegistry> ExtensionRegistry::of(const ShellHandle& shell) {
  if (auto existing = shell.state<ExtensionRegistry>()) return existing;
  // Two first users may race: whichever manage() wins is the registry.
  shell.manage(std::make_shared<ExtensionRegistry>());
  // Read back instead of returning the object made above, so that both racing callers get the one
  // that won.
  return shell.state<ExtensionRegistry>();
}

Result<void> ExtensionRegistry::add(std::shared_ptr<Extension> extension) {
  auto name = extension->name();
  std::lock_guard lock(mutex_);
  if (byName_.contains(name)) return fail("a page command family named `" + name + "` is registered already");
  byName_.emplace(std::move(name), std::move(extension));
  return {};
}

// Returns a shared pointer, so the family stays alive for the caller after the lock is released;
// an unknown name gives null.
std::shared_ptr<Extension> ExtensionRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

Result<void> Extension::initialize(const ShellHandle& shell, const nlohmann::json& settings) {
  // shared_from_this() needs the extension to be owned by a shared_ptr already.
  if (auto added = ExtensionRegistry::of(shell)->add(shared_from_this()); !added) return added;
  return setup(shell, settings);
}

}  // namespace plyx::bridge
