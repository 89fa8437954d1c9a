/*
 * Keeps click channels by item id behind a mutex, and redraws or toggles the menus that are
 * installed. The channel calls hold the lock just for the map work and let old channels end after
 * it. The menu calls take no lock, so they belong on the main thread; they walk the application
 * menu first and then the window menus, and flipping also covers the last popup.
 */
#include "bridge/families/menu/registry.hpp"

#include <set>

#include "core/try.hpp"

namespace plyx::bridge::menu {

void MenuRegistry::setChannel(const std::string& itemId, PageChannel channel) {
  std::optional<PageChannel> replaced;
  {
    std::lock_guard lock(channelsMutex_);
    auto [it, inserted] = channels_.try_emplace(itemId, channel);
    if (!inserted) {
      replaced = std::move(it->second);
      it->second = std::move(channel);
    }
  }
  // A replaced channel that nothing else holds ends here, outside the lock.
}

// Hands out a copy, which stays usable after another thread replaces or clears the entry.
std::optional<PageChannel> MenuRegistry::channel(const std::string& itemId) const {
  std::lock_guard lock(channelsMutex_);
  const auto it = channels_.find(itemId);
  if (it == channels_.end()) return std::nullopt;
  return it->second;
}

// The map is swapped into a local that outlives the lock, so a channel whose end called back into
// the registry would not deadlock on the mutex.
void MenuRegistry::clearChannels() {
  std::map<std::string, PageChannel, std::less<>> ending;
  {
    std::lock_guard lock(channelsMutex_);
    ending.swap(channels_);
  }
}

Error menuError(const Error& error) { return Error{"menu error: " + error.message}; }

// Stops at the first failure: menus shown before it keep their new state, later ones are not
// touched.
Result<void> MenuRegistry::refresh(const ShellHandle& shell, const MenuEntry& changed) const {
  if (appMenu && appMenu->contains(changed)) {
    if (auto shown = shell.platform().setApplicationMenu(PLYX_TRY(render(*appMenu))); !shown)
      return std::unexpected(menuError(shown.error()));
  }
  for (const auto& [label, menu] : windowMenus) {
    if (!menu->contains(changed)) continue;
    const auto window = shell.window(label);
    if (!window || !window->window) continue;
    const auto node = PLYX_TRY(render(*menu));
    if (auto shown = window->window->setMenu(&node); !shown) return std::unexpected(menuError(shown.error()));
  }
  return {};
}

namespace {

// Each entry is looked at once, however many menus it appears in.
void collectChecks(MenuEntry& entry, const std::string& itemId, std::set<MenuEntry*>& found,
                   std::set<const MenuEntry*>& seen) {
  // This also ends the walk if an entry is reached again through its own children.
  if (!seen.insert(&entry).second) return;
  if (entry.kind == ItemKind::Check && entry.id == itemId) found.insert(&entry);
  for (const auto& child : entry.children) collectChecks(*child, itemId, found, seen);
}

}  // namespace

void MenuRegistry::flipCheckItems(const std::string& itemId) const {
  // An entry shown in several places is one item: it flips once.
  std::set<MenuEntry*> found;
  std::set<const MenuEntry*> seen;
  if (appMenu) collectChecks(*appMenu, itemId, found, seen);
  for (const auto& [label, menu] : windowMenus) collectChecks(*menu, itemId, found, seen);
  if (lastPopup) collectChecks(*lastPopup, itemId, found, seen);
  for (auto* entry : found) entry->checked = !entry->checked;
}

}  // namespace plyx::bridge::menu
