#pragma once
// The application's own icon (the 128 px hicolor image), compiled in so the
// About dialog shows it whether or not the icon theme has it installed.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// Empty only if the compiled-in image cannot be decoded.
GObjectPtr<GdkPixbuf> applicationIcon();

}  // namespace plyx::gtk
