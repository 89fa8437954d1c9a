/*
 * Turns a tree of menu nodes into GTK 3 widgets, as a menu bar or as a context menu. Both entry
 * points go through the same recursion: a menu's children are filtered, each survivor becomes an
 * item, and an item with a submenu renders that submenu the same way. A leaf item owns a small
 * record with the shared state, its id and its window, which the activation handler reads later.
 * From there, predefined items act directly on the window, its web view or the application, while
 * other items report their id through the shared callbacks.
 */
#include "app/platform/gtk/menu.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/platform/gtk/accelerator.hpp"
#include "app/platform/gtk/about_dialog.hpp"
#include "app/platform/gtk/pixbuf.hpp"
#include "app/platform/gtk/widget_keys.hpp"
#include "app/platform/predefined_items.hpp"

namespace plyx::gtk {
namespace {

using platform::MenuNode;
using platform::PredefinedItem;

// Items with no meaning on this desktop (macOS application services and hiding).
bool leftOut(PredefinedItem item) {
  return !platform::predefinedItemFacts(item).shownHere;
}

bool isSeparator(const MenuNode& node) {
  return node.kind == MenuNode::Kind::Predefined && node.predefined == PredefinedItem::Separator;
}

// The items to show: left-out items dropped, then separators that would now
// lead, trail or follow another separator dropped as well.
std::vector<const MenuNode*> visibleChildren(const MenuNode& menu) {
  // Filtering and separator clean-up share one pass, because a separator is judged against what
  // was kept, not against its neighbour in the source. With X as a left-out item, [X, Sep, Copy,
  // Sep, X, Sep, Paste, Sep] gives [Copy, Sep, Paste]: the first separator finds the list empty,
  // the third follows a kept one, and the last is popped after the loop. The pointers refer into
  // `menu`, which must outlive the result.
  std::vector<const MenuNode*> shown;
  for (const auto& child : menu.children) {
    if (child.kind == MenuNode::Kind::Predefined && leftOut(child.predefined)) continue;
    if (isSeparator(child) && (shown.empty() || isSeparator(*shown.back()))) continue;
    shown.push_back(&child);
  }
  while (!shown.empty() && isSeparator(*shown.back())) shown.pop_back();
  return shown;
}

struct ActivationData {
  std::shared_ptr<SharedState> shared;
  std::string id;
  GtkWindow* window;
  // Separator doubles as the mark for "not predefined": real separators are rendered without this
  // record, so the value is free to use here.
  PredefinedItem predefined;
  std::optional<platform::AboutInfo> about;
};

// GLib calls this when the handler's closure goes away, at the latest with the item, so the record
// lives exactly as long as the connection.
void freeActivation(gpointer data, GClosure*) { delete static_cast<ActivationData*>(data); }

void runEditingCommand(GtkWindow* window, const char* command) {
  // The page text that has focus is in the window's web view.
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), windowWebViewKey));
  if (view) webkit_web_view_execute_editing_command(view, command);
}

void toggleFullscreen(GtkWindow* window) {
  auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  // A window not yet realized has no GdkWindow and counts as not fullscreen, so the toggle then
  // asks for fullscreen.
  const bool on = gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_FULLSCREEN);
  if (on) gtk_window_unfullscreen(window);
  else gtk_window_fullscreen(window);
}

void runPredefined(const ActivationData& data) {
  GtkWindow* window = data.window;
  switch (data.predefined) {
    case PredefinedItem::Copy: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedItem::Cut: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedItem::Paste: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedItem::SelectAll: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedItem::Undo: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedItem::Redo: return runEditingCommand(window, WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedItem::Minimize: return gtk_window_iconify(window);
    case PredefinedItem::Maximize:
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return;
    case PredefinedItem::Fullscreen: return toggleFullscreen(window);
    // The same delete request the title bar's close button sends.
    case PredefinedItem::CloseWindow: return gtk_window_close(window);
    case PredefinedItem::Quit:
      // The shell's own termination takes precedence; the main loop is ended directly only when no
      // callback is set.
      if (data.shared->callbacks.terminate) data.shared->callbacks.terminate();
      else gtk_main_quit();
      return;
    case PredefinedItem::About: return showAboutDialog(window, data.about);
    case PredefinedItem::BringAllToFront: {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* it = toplevels; it; it = it->next) {
        auto* each = GTK_WINDOW(it->data);
        // The toplevel list also holds popup windows, such as those that carry menus, and hidden
        // windows; presenting a hidden one would show it.
        if (gtk_widget_get_visible(GTK_WIDGET(each)) && gtk_window_get_window_type(each) == GTK_WINDOW_TOPLEVEL)
          gtk_window_present(each);
      }
      // Only the list is freed: the windows in it are not referenced for the caller.
      g_list_free(toplevels);
      return;
    }
    // Predefined items without a case of their own do nothing when activated.
    default: return;
  }
}

void onActivate(GtkMenuItem*, gpointer user) {
  auto* data = static_cast<ActivationData*>(user);
  if (data->predefined != PredefinedItem::Separator) return runPredefined(*data);
  // Copy what the callback needs: it may replace this very menu.
  auto shared = data->shared;
  const std::string id = data->id;
  if (shared->callbacks.menuItemActivated) shared->callbacks.menuItemActivated(id);
}

GtkWidget* iconImage(const platform::MenuIcon& icon) {
  if (const auto* name = std::get_if<std::string>(&icon)) return gtk_image_new_from_icon_name(name->c_str(), GTK_ICON_SIZE_MENU);
  auto pixbuf = pixbufOf(std::get<platform::RgbaImage>(icon));
  if (!pixbuf) return nullptr;
  // Every bitmap is forced to 16 by 16 whatever its proportions, so a 64 by 32 image is squeezed
  // in width. The image widget takes its own reference, hence the unref below.
  auto* scaled = gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR);
  auto* image = gtk_image_new_from_pixbuf(scaled);
  g_object_unref(scaled);
  return image;
}

GtkWidget* labelledItem(const MenuNode& node) {
  if (node.kind == MenuNode::Kind::Check) {
    auto* item = gtk_check_menu_item_new_with_label(node.text.c_str());
    // Setting the state emits "activate" when it changes. The handler is connected only after this
    // function returns, so building a checked item does not report a click.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    return item;
  }
  // Icon items and submenus with an icon: image and label side by side, as GTK 3 menus draw them.
  const bool withIcon = node.icon && (node.kind == MenuNode::Kind::Icon || node.kind == MenuNode::Kind::Submenu);
  if (!withIcon) return gtk_menu_item_new_with_label(node.text.c_str());
  auto* item = gtk_menu_item_new();
  auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // An icon that gives no image leaves the box with the label alone.
  if (auto* image = iconImage(*node.icon)) gtk_container_add(GTK_CONTAINER(box), image);
  auto* label = gtk_accel_label_new(node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // The label sits inside a box, so it must be told which widget's accelerators to display.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// The label that shows the item's text and its key combination.
GtkAccelLabel* accelLabelOf(GtkWidget* item) {
  // Plain and check items hold the label directly; items with an icon hold it one level down, in
  // the box.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (child && GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
  if (!child || !GTK_IS_BOX(child)) return nullptr;
  GtkAccelLabel* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList* it = children; it && !found; it = it->next)
    if (GTK_IS_ACCEL_LABEL(it->data)) found = GTK_ACCEL_LABEL(it->data);
  g_list_free(children);
  return found;
}

void attachAccelerator(GtkWidget* item, const MenuNode& node, const MenuTarget& target) {
  auto accelerator = node.accelerator;
  // A node's own accelerator wins; the platform default fills in only for predefined items.
  if (!accelerator && node.kind == MenuNode::Kind::Predefined) accelerator = platform::defaultAccelerator(node.predefined);
  if (!accelerator) return;
  const auto binding = keyBindingOf(*accelerator);
  // A combination that has no key binding leaves the item without a shortcut, but still clickable.
  if (!binding) return;
  if (target.accelGroup) {
    gtk_widget_add_accelerator(item, "activate", target.accelGroup, binding->keyval, binding->modifiers,
                               GTK_ACCEL_VISIBLE);
  } else if (auto* label = accelLabelOf(item)) {
    // A context menu has no accelerator group: its items only show their keys.
    gtk_accel_label_set_accel(label, binding->keyval, binding->modifiers);
  }
}

// Declared early because items and menus render each other recursively.
GtkWidget* renderMenu(const MenuNode& menu, const MenuTarget& target);

GtkWidget* renderItem(const MenuNode& node, const MenuTarget& target) {
  if (isSeparator(node)) return gtk_separator_menu_item_new();
  GtkWidget* item = labelledItem(node);
  gtk_widget_set_sensitive(item, node.enabled);
  if (node.kind == MenuNode::Kind::Menu || node.kind == MenuNode::Kind::Submenu) {
    // An item that opens a submenu returns here, without an activation record or an accelerator.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), renderMenu(node, target));
    return item;
  }
  auto* data = new ActivationData{target.shared, node.id, target.window,
                                  node.kind == MenuNode::Kind::Predefined ? node.predefined : PredefinedItem::Separator,
                                  node.about};
  g_signal_connect_data(item, "activate", G_CALLBACK(onActivate), data, freeActivation, GConnectFlags(0));
  attachAccelerator(item, node, target);
  return item;
}

void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuTarget& target) {
  for (const auto* child : visibleChildren(menu)) gtk_menu_shell_append(shell, renderItem(*child, target));
}

GtkWidget* renderMenu(const MenuNode& menu, const MenuTarget& target) {
  auto* gtkMenu = gtk_menu_new();
  if (target.accelGroup) gtk_menu_set_accel_group(GTK_MENU(gtkMenu), target.accelGroup);
  fill(GTK_MENU_SHELL(gtkMenu), menu, target);
  return gtkMenu;
}

}  // namespace

GtkWidget* renderMenuBar(const MenuNode& root, const MenuTarget& target) {
  auto* bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(bar), root, target);
  // GTK 3 widgets start hidden, so the whole tree is shown at once. The bar itself is returned
  // with a floating reference, for the container that receives it to sink.
  gtk_widget_show_all(bar);
  return bar;
}

GtkWidget* renderPopupMenu(const MenuNode& root, const MenuTarget& target) {
  auto* menu = renderMenu(root, target);
  // For a GtkMenu this shows the items but not the menu itself, which stays off screen until the
  // caller pops it up.
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace plyx::gtk
