#include "app/platform/gtk/activation.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <string>

#include "app/activation_request.hpp"

namespace plyx::gtk {

void presentForLaunch(GtkWindow* window, std::string_view activationToken) {
  gtk_window_deiconify(window);
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (!activationToken.empty() && gdkWindow) {
    const std::string token(activationToken);
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    if (GDK_IS_X11_DISPLAY(display)) {
      // Sets the window's user time from the id and _NET_STARTUP_ID, and
      // tells the launcher the launch is complete.
      gtk_window_set_startup_id(window, token.c_str());
      time = startupTime(activationToken).value_or(GDK_CURRENT_TIME);
    } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
      // The next focus request of the display uses it (xdg-activation).
      gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    }
  }
  gtk_window_present_with_time(window, time);
}

}  // namespace plyx::gtk
