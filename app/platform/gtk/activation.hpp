#pragma once
// Bringing a window forward for a later launch of the application, with the
// token its launcher gave it: the desktop lets a window take the focus only
// for a user action it can trace (X11: the action's time in the startup id;
// Wayland: an xdg-activation token).

#include <gtk/gtk.h>

#include <string_view>

namespace plyx::gtk {

// Restores, raises and focuses `window`. With a token, on X11 the window is
// presented at the launch's own time (from the id's "_TIME" part), carries
// the id and ends the launch's startup notification; on Wayland the token
// goes with the activation request.
void presentForLaunch(GtkWindow* window, std::string_view activationToken);

}  // namespace plyx::gtk
