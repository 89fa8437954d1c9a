/*
 * Reads monitor geometry and the pointer position from GDK's default display and turns GDK's
 * logical coordinates into physical pixels. The three monitor queries differ in how they find a
 * GdkMonitor, and infoOf turns what they find into a MonitorInfo. Without a display they return an
 * empty result instead of failing.
 */
#include "app/platform/gtk/monitors.hpp"

#include <cmath>

namespace plyx::gtk {
namespace {

// Multiplies by the scale: 1920x1080 at (100, 50) with scale 2 becomes 3840x2160 at (200, 100). A
// negative width or height is raised to 0 first, since the cast to unsigned would make it huge;
// positions keep their sign.
platform::PhysicalRect physical(const GdkRectangle& rect, int scale) {
  return {{rect.x * scale, rect.y * scale},
          {static_cast<std::uint32_t>(std::max(0, rect.width) * scale),
           static_cast<std::uint32_t>(std::max(0, rect.height) * scale)}};
}

platform::MonitorInfo infoOf(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, workArea{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workArea);
  platform::MonitorInfo info;
  // The model may be null, which a std::string cannot be assigned from; the name then keeps its
  // default.
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  const auto whole = physical(geometry, scale);
  info.size = whole.size;
  info.position = whole.position;
  info.workArea = physical(workArea, scale);
  info.scaleFactor = scale;
  return info;
}

}  // namespace

std::vector<platform::MonitorInfo> allMonitors() {
  std::vector<platform::MonitorInfo> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    result.push_back(infoOf(gdk_display_get_monitor(display, i)));
  return result;
}

std::optional<platform::MonitorInfo> primaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR primary (Xvfb) name none; the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return infoOf(monitor);
}

std::optional<platform::MonitorInfo> monitorOf(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  // A widget has no GdkWindow before it is realized, so such a window has no monitor yet.
  if (!display || !gdkWindow) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
  if (!monitor) return std::nullopt;
  return infoOf(monitor);
}

platform::PointerPosition pointerPosition() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return {};
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // GDK gives the pointer in logical units across the whole screen, so the root window's scale
  // applies: (400, 300) at scale 2 becomes (800, 600).
  const int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return {static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

}  // namespace plyx::gtk
