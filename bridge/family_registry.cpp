/*
 * Keeps the map from family name to family, and holds the start-up step that enters a family in
 * it. A mutex guards the map, and find() returns shared ownership, so a family found stays alive
 * after the lock is released.
 */
#include "bridge/family_registry.hpp"

namespace plyx::bridge {

std::shared_ptr<FamilyRegistry> FamilyRegistry::of(const ShellHandle& shell) {
  if (auto existing = shell.state<FamilyRegistry>()) return existing;
  // Two first users may race: whichever manage() wins is the registry.
  shell.manage(std::make_shared<FamilyRegistry>());
  // Read back instead of returning the new object, so that the loser of a race also gets the
  // winner's registry.
  return shell.state<FamilyRegistry>();
}

Result<void> FamilyRegistry::add(std::shared_ptr<Family> family) {
  // The name is taken before the family pointer is moved into the map.
  auto name = family->name();
  std::lock_guard lock(mutex_);
  if (byName_.contains(name)) return fail("a page command family named `" + name + "` is registered already");
  byName_.emplace(std::move(name), std::move(family));
  return {};
}

std::shared_ptr<Family> FamilyRegistry::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

Result<void> Family::initialize(const ShellHandle& shell, const nlohmann::json& settings) {
  // A duplicate name stops here, before setup() has run.
  if (auto added = FamilyRegistry::of(shell)->add(shared_from_this()); !added) return added;
  return setup(shell, settings);
}

std::vector<CommandList> commandListsOf(std::span<const std::shared_ptr<Family>> families,
                                        std::span<const std::shared_ptr<Family>> more) {
  std::vector<CommandList> lists;
  for (const auto group : {families, more})
    for (const auto& family : group)
      if (auto list = family->commandList()) lists.push_back(std::move(*list));
  return lists;
}

}  // namespace plyx::bridge
