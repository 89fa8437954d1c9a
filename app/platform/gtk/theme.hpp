#pragma once
// The desktop's light or dark preference as GTK's settings carry it.

#include <gtk/gtk.h>

#include "app/platform/geometry.hpp"

namespace plyx::gtk {

platform::Theme themeOf(GtkSettings* settings);

}  // namespace plyx::gtk
