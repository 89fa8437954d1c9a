/*
 * Decodes the PNG image compiled into the program into a pixbuf the caller shares ownership of, or
 * returns an empty pointer on failure.
 */
#include "app/platform/gtk/app_icon.hpp"

#include <cstddef>
#include <span>

namespace plyx::gtk {

// Generated at configure time from packaging/linux/icons/128.png.
extern const std::span<const unsigned char> applicationIconPng;

GObjectPtr<GdkPixbuf> applicationIcon() {
  auto* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return {};
  GObjectPtr<GdkPixbuf> icon;
  if (gdk_pixbuf_loader_write(loader, applicationIconPng.data(), applicationIconPng.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr))
    icon = GObjectPtr<GdkPixbuf>::retain(gdk_pixbuf_loader_get_pixbuf(loader));
  else
    gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns its pixbuf, so the reference taken above keeps the image alive after this.
  g_object_unref(loader);
  return icon;
}

}  // namespace plyx::gtk
