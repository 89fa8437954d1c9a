#pragma once
// RGBA images as GdkPixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/platform/geometry.hpp"
#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// None (an empty holder) when the pixel data does not match the size.
GObjectPtr<GdkPixbuf> pixbufOf(const platform::RgbaImage& image);

}  // namespace plyx::gtk
