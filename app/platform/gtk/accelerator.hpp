#pragma once
// Accelerator values as GTK key values and modifier masks.

#include <gtk/gtk.h>

#include <optional>

#include "app/platform/menu.hpp"

namespace plyx::gtk {

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// None when the key name is not one the backend knows.
std::optional<KeyBinding> keyBindingOf(const platform::Accelerator& accelerator);

}  // namespace plyx::gtk
