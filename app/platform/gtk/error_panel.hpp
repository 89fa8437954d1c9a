#pragma once
// The shell's own error page: plain GTK widgets in place of the web view,
// saying what went wrong, with a Retry button. Nothing of it is web content,
// so no page, script or navigation can reach it.

#include <gtk/gtk.h>

#include <functional>

#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/load_guard.hpp"

namespace plyx::gtk {

class ErrorPanel {
 public:
  // Packs the (hidden) panel into `content` after `view`, which it stands in for.
  ErrorPanel(GtkBox* content, GtkWidget* view, std::function<void()> retry);
  ~ErrorPanel();
  ErrorPanel(const ErrorPanel&) = delete;
  ErrorPanel& operator=(const ErrorPanel&) = delete;

  void show(const platform::ErrorNotice& notice);
  // Retry was asked for: the button waits until the load commits or fails.
  void showRetrying();
  // The page committed: the web view is back.
  void hide();
  bool shown() const { return shown_; }

 private:
  static void onRetry(GtkButton*, gpointer self);

  GObjectPtr<GtkWidget> root_;
  GtkWidget* view_;
  GtkLabel* title_ = nullptr;
  GtkLabel* detail_ = nullptr;
  GtkButton* button_ = nullptr;
  std::function<void()> retry_;
  SignalConnection clicked_;
  bool shown_ = false;
};

}  // namespace plyx::gtk
