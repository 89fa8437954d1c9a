#pragma once
// The window a web view sits in, to parent the shell's dialogs on it.

#include <gtk/gtk.h>

namespace plyx::gtk {

inline GtkWindow* toplevelWindowOf(GtkWidget* widget) {
  auto* toplevel = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

}  // namespace plyx::gtk
