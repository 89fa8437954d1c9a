#pragma once
// MenuNode trees rendered as GTK menus: a menu bar above a window's content or
// a popup. Predefined items act on the window the menu belongs to.

#include <gtk/gtk.h>

#include <memory>

#include "app/platform/gtk/shared_state.hpp"
#include "app/platform/menu.hpp"

namespace plyx::gtk {

struct MenuTarget {
  GtkWindow* window = nullptr;
  GtkAccelGroup* accelGroup = nullptr;  // none for popups: shortcuts are then only shown
  std::shared_ptr<SharedState> shared;
};

// The root's children become the bar's top-level entries.
GtkWidget* renderMenuBar(const platform::MenuNode& root, const MenuTarget& target);
GtkWidget* renderPopupMenu(const platform::MenuNode& root, const MenuTarget& target);

}  // namespace plyx::gtk
