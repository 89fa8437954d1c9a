/*
 * Swaps a web view for a native error page and back by hiding one widget and showing the other in
 * the same box. show() fills in the notice and makes the button usable, and a click only runs the
 * owner's retry callback. The panel does not follow the load itself: it stays up until the owner
 * calls hide().
 */
#include "app/platform/gtk/error_panel.hpp"

namespace plyx::gtk {
namespace {

// Plain and neutral: a light page, dark text, one slate button.
constexpr const char* style = R"css(
.shell-error-page { background-color: #f5f5f3; }
.shell-error-title { color: #1f1f1f; font-size: 22px; font-weight: bold; }
.shell-error-detail { color: #555555; font-size: 14px; }
.shell-error-retry { background-image: none; background-color: #34495e; color: #ffffff; border: none;
                     border-radius: 6px; padding: 8px 32px; box-shadow: none; text-shadow: none; }
.shell-error-retry:hover { background-color: #46607a; }
.shell-error-retry:disabled { background-color: #34495e; color: #aab4be; }
)css";

// GTK 3 applies a provider added to a style context to that widget alone, not to its children, so
// each styled widget needs its own call.
void styled(GtkWidget* widget, GtkCssProvider* provider, const char* styleClass) {
  auto* context = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(context, styleClass);
}

}  // namespace

ErrorPanel::ErrorPanel(GtkBox* content, GtkWidget* view, std::function<void()> retry)
    : view_(view), retry_(std::move(retry)) {
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), style, -1, nullptr);

  // An event box, so the page colour fills the whole area.
  auto* page = gtk_event_box_new();
  // This reference keeps the page valid for the destructor even if the box around it is destroyed
  // first.
  root_ = GObjectPtr<GtkWidget>::retain(page);
  styled(page, provider.get(), "shell-error-page");
  auto* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(page), column);

  title_ = GTK_LABEL(gtk_label_new(""));
  styled(GTK_WIDGET(title_), provider.get(), "shell-error-title");
  detail_ = GTK_LABEL(gtk_label_new(""));
  styled(GTK_WIDGET(detail_), provider.get(), "shell-error-detail");
  gtk_label_set_line_wrap(detail_, TRUE);
  gtk_label_set_max_width_chars(detail_, 80);
  gtk_label_set_justify(detail_, GTK_JUSTIFY_CENTER);
  button_ = GTK_BUTTON(gtk_button_new_with_label("Retry"));
  styled(GTK_WIDGET(button_), provider.get(), "shell-error-retry");
  gtk_widget_set_halign(GTK_WIDGET(button_), GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(GTK_WIDGET(button_), 10);
  clicked_ = SignalConnection(button_, g_signal_connect(button_, "clicked", G_CALLBACK(onRetry), this));

  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(title_), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(detail_), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(button_), FALSE, FALSE, 0);
  // Makes the column and its children visible now, inside the still hidden page, so show() only
  // has to reveal the page itself.
  gtk_widget_show_all(column);
  // The window's own show_all must not bring the panel (or a hidden web view) up.
  gtk_widget_set_no_show_all(page, TRUE);
  gtk_widget_set_no_show_all(view_, TRUE);
  gtk_box_pack_start(content, page, TRUE, TRUE, 0);
}

ErrorPanel::~ErrorPanel() {
  // The click handler holds a raw pointer to this object, so it is cut before the widgets go.
  clicked_.disconnect();
  // The parent is null if the page has already been taken out of its box.
  if (auto* parent = gtk_widget_get_parent(root_.get())) gtk_container_remove(GTK_CONTAINER(parent), root_.get());
}

void ErrorPanel::show(const platform::ErrorNotice& notice) {
  gtk_label_set_text(title_, notice.title.c_str());
  gtk_label_set_text(detail_, notice.detail.c_str());
  // Undoes showRetrying(), so a retry that fails again ends with a usable button and the new
  // notice.
  gtk_button_set_label(button_, "Retry");
  gtk_widget_set_sensitive(GTK_WIDGET(button_), TRUE);
  gtk_widget_hide(view_);
  gtk_widget_show(root_.get());
  gtk_widget_grab_focus(GTK_WIDGET(button_));
  shown_ = true;
}

void ErrorPanel::showRetrying() {
  gtk_button_set_label(button_, "Trying again\u2026");
  gtk_widget_set_sensitive(GTK_WIDGET(button_), FALSE);
}

void ErrorPanel::hide() {
  // Without this check, a call while the panel is not up would pull the keyboard focus to the web
  // view.
  if (!shown_) return;
  shown_ = false;
  gtk_widget_hide(root_.get());
  gtk_widget_show(view_);
  gtk_widget_grab_focus(view_);
}

void ErrorPanel::onRetry(GtkButton*, gpointer data) {
  auto* self = static_cast<ErrorPanel*>(data);
  // An empty callback makes the click do nothing.
  if (self->retry_) self->retry_();
}

}  // namespace plyx::gtk
