/*
 * Switches the inspector on in a web view's settings and opens it from a key handler on that view.
 */
#include "app/platform/gtk/developer_tools.hpp"

namespace plyx::gtk {
namespace {

// Runs before WebKit's own key handling, so the page cannot swallow the keys.
gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool inspectorKey = event->keyval == GDK_KEY_F12 ||
                            ((event->keyval == GDK_KEY_I || event->keyval == GDK_KEY_i) &&
                             modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  if (!inspectorKey) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(widget)));
  return TRUE;
}

}  // namespace

void attachDeveloperTools(WebKitWebView* view) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
}

}  // namespace plyx::gtk
