#pragma once
// The desktop's dark style as today's desktops (GNOME 42+, KDE) publish it:
// the settings portal's `org.freedesktop.appearance color-scheme`, read at
// start and followed through its change signal. Neither GTK 3 nor the engine
// reads it; a dark preference is handed to both through GtkSettings'
// gtk-application-prefer-dark-theme, which the window's widgets, the page's
// prefers-color-scheme and the window's theme all follow. Where there is no
// portal, the older signals (a "-dark" theme name, the setting itself) stay
// as they are.
//
// Nothing here waits: the bus and the portal are asked asynchronously, with a
// timeout, and a missing bus or portal just leaves the style as it was. No bus
// is started for the purpose (a session without one has no portal either).

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

class DesktopAppearance {
 public:
  explicit DesktopAppearance(GtkSettings* settings);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  static void onBus(GObject*, GAsyncResult*, gpointer self);
  static void onRead(GObject*, GAsyncResult*, gpointer self);
  static void onSettingChanged(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* signal, GVariant* parameters, gpointer self);
  void read(const char* method);
  void apply(GVariant* value);

  GObjectPtr<GtkSettings> settings_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  gboolean ownPreferDark_ = FALSE;  // the setting as the desktop gave it, before the portal's answer
};

}  // namespace plyx::gtk
