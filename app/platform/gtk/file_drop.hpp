#pragma once
// Files dragged onto the web view: taken from the engine (the page sees no
// drag events and never navigates to a dropped file) and reported to the shell.
// Only a drag whose URI list holds file: URIs is taken; links and images
// dragged within or into the page stay the page's.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/web_view.hpp"

namespace plyx::gtk {

class FileDropTarget {
 public:
  using Report = std::function<void(const platform::FileDrag&)>;
  FileDropTarget(GtkWidget* view, Report report);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  static gboolean onMotion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static gboolean onDrop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void onData(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                     gpointer self);
  static void onLeave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean deliverLeave(gpointer self);
  // Whether the drag offers a URI list and was not found to be the page's.
  bool carriesFiles(GdkDragContext* context) const;
  bool isPageDrag(GdkDragContext* context) const { return pageDrag_.get() == context; }
  platform::PhysicalPosition positionOf(gint x, gint y) const;
  void cancelPendingLeave();

  GtkWidget* view_;
  Report report_;
  std::vector<SignalConnection> connections_;
  bool entered_ = false;
  bool awaitingDrop_ = false;
  bool awaitingEnter_ = false;
  // File lists asked for by drags that left before they arrived: swallowed, not the engine's.
  unsigned staleData_ = 0;
  guint pendingLeave_ = 0;
  // A drag whose URI list held no file: URI, or one started in this process
  // (a link or image dragged within the page): the engine handles it.
  GObjectPtr<GdkDragContext> pageDrag_;
  platform::PhysicalPosition lastPosition_;
};

}  // namespace plyx::gtk
