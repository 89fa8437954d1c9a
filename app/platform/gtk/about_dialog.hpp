#pragma once
// The About item's dialog: only the fields the menu's About record sets.

#include <gtk/gtk.h>

#include <optional>

#include "app/platform/menu.hpp"

namespace plyx::gtk {

void showAboutDialog(GtkWindow* parent, const std::optional<platform::AboutInfo>& about);

}  // namespace plyx::gtk
