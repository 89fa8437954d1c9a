/*
 * Checks an RGBA image's size against its data and wraps a copy of the pixels in a GdkPixbuf.
 */
#include "app/platform/gtk/pixbuf.hpp"

namespace plyx::gtk {

GObjectPtr<GdkPixbuf> pixbufOf(const platform::RgbaImage& image) {
  // Four bytes per pixel, multiplied as size_t: 16x16 needs 1024 bytes.
  const auto expected = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.pixels.size() != expected) return {};
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                           static_cast<int>(image.height), static_cast<int>(image.width * 4));
  // The pixbuf holds its own reference to the bytes.
  g_bytes_unref(bytes);
  return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace plyx::gtk
