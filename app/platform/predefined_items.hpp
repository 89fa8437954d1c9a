#pragma once
// The one table of predefined menu items: the name a page writes, the
// standard text, the shortcut on Linux and whether the item means anything on
// this desktop. The application menu, the menu family and every backend read it.

#include <optional>
#include <span>
#include <string_view>

#include "app/platform/menu.hpp"

namespace plyx::platform {

struct PredefinedItemFacts {
  PredefinedItem item;
  std::string_view name;  // as the page writes it ("SelectAll")
  std::string_view text;  // the standard text; "&" marks the mnemonic
  bool namesApp;          // the application's name follows the text
  // The shortcut when the menu gives none: Control and this key (Control
  // stands for Command; full screen is F11, as everywhere on this desktop).
  std::string_view controlKey;
  bool shift;
  std::string_view plainKey;  // a key without Control
  // Services and the hiding items have no meaning on this desktop and are
  // never shown.
  bool shownHere;
};

// Every predefined item, in the order the page's names are listed; About last.
std::span<const PredefinedItemFacts> predefinedItems();
const PredefinedItemFacts& predefinedItemFacts(PredefinedItem item);

}  // namespace plyx::platform
