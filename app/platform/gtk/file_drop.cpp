#include "app/platform/gtk/file_drop.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace plyx::gtk {
namespace {

GdkAtom uriListAtom() { return gdk_atom_intern_static_string("text/uri-list"); }

std::int32_t clampToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (whole >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(whole);
}

bool holdsFileUri(GtkSelectionData* data) {
  gchar** uris = gtk_selection_data_get_uris(data);
  bool found = false;
  for (gchar** uri = uris; uri && *uri && !found; ++uri) found = g_ascii_strncasecmp(*uri, "file:", 5) == 0;
  g_strfreev(uris);
  return found;
}

std::vector<std::string> pathsOf(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDropTarget::FileDropTarget(GtkWidget* view, Report report) : view_(view), report_(std::move(report)) {
  // Connected before the engine's class handlers run (these signals run last),
  // and each file drag stops the emission so the engine never sees it.
  auto connect = [&](const char* signal, GCallback callback) {
    connections_.emplace_back(view_, g_signal_connect(view_, signal, callback, this));
  };
  connect("drag-motion", G_CALLBACK(onMotion));
  connect("drag-drop", G_CALLBACK(onDrop));
  connect("drag-data-received", G_CALLBACK(onData));
  connect("drag-leave", G_CALLBACK(onLeave));
}

FileDropTarget::~FileDropTarget() {
  cancelPendingLeave();
  connections_.clear();
}

bool FileDropTarget::carriesFiles(GdkDragContext* context) const {
  if (isPageDrag(context)) return false;
  for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next)
    if (GDK_POINTER_TO_ATOM(it->data) == uriListAtom()) return true;
  return false;
}

platform::PhysicalPosition FileDropTarget::positionOf(gint x, gint y) const {
  const double scale = gtk_widget_get_scale_factor(view_);
  return {clampToInt32(x * scale), clampToInt32(y * scale)};
}

void FileDropTarget::cancelPendingLeave() {
  if (pendingLeave_) g_source_remove(pendingLeave_);
  pendingLeave_ = 0;
}

gboolean FileDropTarget::onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer data) {
  auto* self = static_cast<FileDropTarget*>(data);
  // A drag that started in this process is the page's own (a link, an image).
  if (!self->entered_ && !self->awaitingEnter_ && gtk_drag_get_source_widget(context))
    self->pageDrag_ = GObjectPtr<GdkDragContext>::retain(context);
  if (!self->carriesFiles(context)) return FALSE;  // text, links and the like stay the page's
  g_signal_stop_emission_by_name(widget, "drag-motion");
  self->cancelPendingLeave();
  self->lastPosition_ = self->positionOf(x, y);
  if (!self->entered_ && !self->awaitingEnter_) {
    // The paths are only known once the data arrives; enter is reported then.
    self->awaitingEnter_ = true;
    gtk_drag_get_data(widget, context, uriListAtom(), time);
  } else if (self->entered_) {
    self->report_(platform::FileDrag{platform::DragStage::Over, {}, self->lastPosition_});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean FileDropTarget::onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer data) {
  auto* self = static_cast<FileDropTarget*>(data);
  if (!self->carriesFiles(context)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  self->cancelPendingLeave();
  self->lastPosition_ = self->positionOf(x, y);
  // A drop before the enter's file list arrived: the first list to come
  // carries the drop, the second is not passed on to the engine.
  if (self->awaitingEnter_) ++self->staleData_;
  self->awaitingEnter_ = false;
  self->awaitingDrop_ = true;
  gtk_drag_get_data(widget, context, uriListAtom(), time);
  return TRUE;
}

void FileDropTarget::onData(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                            guint, guint time, gpointer data) {
  auto* self = static_cast<FileDropTarget*>(data);
  if (self->staleData_ > 0 && !self->awaitingDrop_) {
    --self->staleData_;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    return;
  }
  if (!self->awaitingDrop_ && !self->awaitingEnter_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The list decides whose drag it is: without a file: URI it is the page's,
  // and the engine sees it from its next motion on.
  if (!holdsFileUri(selection)) {
    self->pageDrag_ = GObjectPtr<GdkDragContext>::retain(context);
    const bool dropped = self->awaitingDrop_;
    self->awaitingDrop_ = false;
    self->awaitingEnter_ = false;
    self->entered_ = false;
    if (dropped) gtk_drag_finish(context, FALSE, FALSE, time);
    return;
  }
  auto paths = pathsOf(selection);
  if (self->awaitingDrop_) {
    self->awaitingDrop_ = false;
    self->awaitingEnter_ = false;
    self->entered_ = false;
    self->report_(platform::FileDrag{platform::DragStage::Drop, std::move(paths), self->lastPosition_});
    gtk_drag_finish(context, TRUE, FALSE, time);
    return;
  }
  self->awaitingEnter_ = false;
  self->entered_ = true;
  self->report_(platform::FileDrag{platform::DragStage::Enter, std::move(paths), self->lastPosition_});
}

void FileDropTarget::onLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<FileDropTarget*>(data);
  if (!self->carriesFiles(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends leave just before drop as well: report it only if no drop follows.
  self->cancelPendingLeave();
  self->pendingLeave_ = g_idle_add(&FileDropTarget::deliverLeave, self);
}

gboolean FileDropTarget::deliverLeave(gpointer data) {
  auto* self = static_cast<FileDropTarget*>(data);
  self->pendingLeave_ = 0;
  if (self->awaitingDrop_) return G_SOURCE_REMOVE;
  // A drag that leaves before its paths arrived was never reported as entered,
  // so it leaves silently; its file list, when it comes, is dropped.
  if (self->awaitingEnter_) ++self->staleData_;
  const bool wasEntered = self->entered_;
  self->entered_ = false;
  self->awaitingEnter_ = false;
  if (wasEntered) self->report_(platform::FileDrag{platform::DragStage::Leave, {}, {}});
  return G_SOURCE_REMOVE;
}

}  // namespace plyx::gtk
