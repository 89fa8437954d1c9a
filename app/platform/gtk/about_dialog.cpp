/*
 * Fills and shows GTK's about dialog from an optional record, then returns without waiting for it
 * to close. The dialog is modal to its parent and is destroyed with it, or earlier on its first
 * response.
 */
#include "app/platform/gtk/about_dialog.hpp"

#include <vector>

#include "app/platform/gtk/app_icon.hpp"
#include "app/platform/gtk/pixbuf.hpp"

namespace plyx::gtk {

void showAboutDialog(GtkWindow* parent, const std::optional<platform::AboutInfo>& about) {
  auto* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (about) {
    // Unset fields are skipped rather than set empty, which leaves GTK's own defaults in place.
    if (about->name) gtk_about_dialog_set_program_name(dialog, about->name->c_str());
    if (about->version) gtk_about_dialog_set_version(dialog, about->version->c_str());
    if (about->comments) gtk_about_dialog_set_comments(dialog, about->comments->c_str());
    if (about->copyright) gtk_about_dialog_set_copyright(dialog, about->copyright->c_str());
    if (about->license) gtk_about_dialog_set_license(dialog, about->license->c_str());
    if (about->website) gtk_about_dialog_set_website(dialog, about->website->c_str());
    if (about->websiteLabel) gtk_about_dialog_set_website_label(dialog, about->websiteLabel->c_str());
    if (!about->authors.empty()) {
      std::vector<const char*> authors;
      for (const auto& author : about->authors) authors.push_back(author.c_str());
      // GTK expects a null-terminated array and copies the strings, so the vector may go out of
      // scope afterwards.
      authors.push_back(nullptr);
      gtk_about_dialog_set_authors(dialog, authors.data());
    }
    if (about->icon)
      if (auto logo = pixbufOf(*about->icon)) gtk_about_dialog_set_logo(dialog, logo.get());
  }
  // Without an icon of its own the dialog shows the application's.
  if (!about || !about->icon)
    if (auto logo = applicationIcon()) gtk_about_dialog_set_logo(dialog, logo.get());
  // Closing the dialog also counts as a response. The handler receives the dialog as its first
  // argument, so no separate cleanup is needed.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(GTK_WIDGET(dialog));
}

}  // namespace plyx::gtk
