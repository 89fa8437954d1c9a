#pragma once
// What the menu family keeps for the whole application: the channels that
// hear item clicks, and which menus are installed where, so that a change to
// an installed menu is shown at once.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/shell_handle.hpp"
#include "bridge/channel.hpp"
#include "bridge/families/menu/model.hpp"

namespace plyx::bridge::menu {

class MenuRegistry {
 public:
  // --- channels, from any thread; the lock is held for the map operation only ---
  // Replaces any channel kept under the same item id.
  void setChannel(const std::string& itemId, PageChannel channel);
  std::optional<PageChannel> channel(const std::string& itemId) const;
  void clearChannels();

  // --- installed menus, main thread only ---
  EntryPtr appMenu;
  std::map<std::string, EntryPtr, std::less<>> windowMenus;  // by window label
  EntryPtr windowsMenu;  // registered as the application's Window menu
  EntryPtr helpMenu;     // registered as the application's Help menu
  EntryPtr lastPopup;

  // Renders the application menu and the window menus that hold `changed` again.
  Result<void> refresh(const ShellHandle& shell, const MenuEntry& changed) const;
  // A check item the user chose flips, as a system check item does.
  void flipCheckItems(const std::string& itemId) const;

 private:
  mutable std::mutex channelsMutex_;
  std::map<std::string, PageChannel, std::less<>> channels_;
};

// The text of a failure the system menus report.
Error menuError(const Error& error);

}  // namespace plyx::bridge::menu
