/*
 * Reads two GTK settings and answers Dark when either says so, the prefer-dark flag or a theme
 * name with a dark suffix in whatever case ("Adwaita-Dark" counts); without settings the answer is
 * Light.
 */
#include "app/platform/gtk/theme.hpp"

#include <string>

namespace plyx::gtk {

platform::Theme themeOf(GtkSettings* settings) {
  if (!settings) return platform::Theme::Light;
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name, nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // Dark variants are named "<Theme>-dark" or "<Theme>:dark" by convention.
  for (auto& c : theme) c = static_cast<char>(g_ascii_tolower(c));
  const bool darkName = theme.ends_with("-dark") || theme.ends_with(":dark");
  return preferDark || darkName ? platform::Theme::Dark : platform::Theme::Light;
}

}  // namespace plyx::gtk
