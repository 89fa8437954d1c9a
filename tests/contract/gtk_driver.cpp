// The contract on the GTK backend, under Xvfb with openbox as the window
// manager: the test plays the user through GTK and the X server and reads
// back the widgets a person would see.

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "app/platform/gtk/platform.hpp"
#include "app/platform/gtk/window.hpp"
#include "tests/contract/contract_checks.hpp"

// From GDK's X11 backend (its header's macros clash with the test framework's names).
extern "C" guint32 gdk_x11_get_server_time(GdkWindow* window);

namespace plyx::contract {
namespace {

using Clock = std::chrono::steady_clock;

// The cast to a reference throws std::bad_cast when the window belongs to another backend.
GtkWindow* gtkOf(platform::Window& window) { return dynamic_cast<gtk::GtkShellWindow&>(window).gtkWindow(); }

std::string keysOf(guint keyval, GdkModifierType mods) {
  // GDK uses 0 for "no key", which becomes an empty text and not a lone modifier.
  if (keyval == 0) return "";
  // GTK stores letters in lower case, so the keyval is raised first: k with the control mask gives
  // "Ctrl+K". MOD1 is the Alt key.
  platform::Accelerator key{.control = (mods & GDK_CONTROL_MASK) != 0, .shift = (mods & GDK_SHIFT_MASK) != 0,
                            .alt = (mods & GDK_MOD1_MASK) != 0, .super = (mods & GDK_SUPER_MASK) != 0,
                            .key = gdk_keyval_name(gdk_keyval_to_upper(keyval))};
  return keysText(key);
}

// The label showing an item's text and keys: the item's child, or inside the
// box of an item with an icon.
GtkWidget* findChild(GtkWidget* parent, GType type) {
  // The widget itself counts, then its children depth first, and the first match wins. A submenu
  // is attached to its item and is not a child, so a search from an item doesn't wander into it.
  if (G_TYPE_CHECK_INSTANCE_TYPE(parent, type)) return parent;
  if (!GTK_IS_CONTAINER(parent)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  for (GList* it = children; it && !found; it = it->next) found = findChild(GTK_WIDGET(it->data), type);
  // Frees only the list; the widget found still belongs to its parent.
  g_list_free(children);
  return found;
}

// Keys can be shown in two ways, so the bound accelerators are tried first and the label only when
// they give nothing.
std::string shownKeys(GtkWidget* item) {
  // A menu bar's item: the accelerator bound in the window's group.
  GList* closures = gtk_widget_list_accel_closures(item);
  std::string keys;
  for (GList* it = closures; it && keys.empty(); it = it->next) {
    auto* closure = static_cast<GClosure*>(it->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    if (!group) continue;
    // The lambda captures nothing so that it can be passed as a C callback; the closure to look
    // for travels through the data pointer.
    GtkAccelKey* key = gtk_accel_group_find(
        group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; }, closure);
    // An accelerator that works but is not marked visible is not written beside the item, so it
    // does not count as shown.
    if (key && (key->accel_flags & GTK_ACCEL_VISIBLE)) keys = keysOf(key->accel_key, key->accel_mods);
  }
  g_list_free(closures);
  if (!keys.empty()) return keys;
  // A popup's item: the keys set on its label.
  if (auto* label = findChild(item, GTK_TYPE_ACCEL_LABEL)) {
    // Stays 0 when the label has no keys of its own, and keysOf then returns an empty text.
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &keyval, &mods);
    return keysOf(keyval, mods);
  }
  return "";
}

// Declared ahead because items and their submenus are read by two functions that call each other.
std::vector<ShownItem> shownItems(GtkWidget* shell);

ShownItem shownItem(GtkWidget* widget) {
  ShownItem item;
  // GtkAccelLabel derives from GtkLabel, so this finds the text of items with and without keys.
  auto* label = findChild(widget, GTK_TYPE_LABEL);
  item.text = label ? gtk_label_get_text(GTK_LABEL(label)) : "";
  item.keys = shownKeys(widget);
  item.icon = findChild(widget, GTK_TYPE_IMAGE) != nullptr;
  // The item's own flag, not its parent's: an enabled item inside a disabled submenu still reads
  // as enabled.
  item.enabled = gtk_widget_get_sensitive(widget);
  if (GTK_IS_CHECK_MENU_ITEM(widget)) item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  if (auto* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) item.children = shownItems(submenu);
  return item;
}

// Separators are left out, so an index in the result counts only real items.
std::vector<ShownItem> shownItems(GtkWidget* shell) {
  std::vector<ShownItem> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* it = children; it; it = it->next)
    if (GTK_IS_MENU_ITEM(it->data) && !GTK_IS_SEPARATOR_MENU_ITEM(it->data))
      items.push_back(shownItem(GTK_WIDGET(it->data)));
  g_list_free(children);
  return items;
}

// Null when the window has no content box or no menu bar in it, which menuBar() turns into an
// empty list and chooseFromMenuBar() into false.
GtkWidget* menuBarOf(platform::Window& window) {
  auto* box = dynamic_cast<gtk::GtkShellWindow&>(window).contentBox();
  return box ? findChild(GTK_WIDGET(box), GTK_TYPE_MENU_BAR) : nullptr;
}

// The context menu on screen: a popup window's GtkMenu.
GtkWidget* visiblePopupMenu() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it && !found; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    // The list holds all top-level windows of the process, including popup windows that exist but
    // are hidden, so both type and mapping are tested.
    if (gtk_window_get_window_type(window) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    // A context menu is attached to its window; a menu bar's menus to their items.
    if (auto* child = gtk_bin_get_child(GTK_BIN(window)); child && GTK_IS_MENU(child))
      if (auto* owner = gtk_menu_get_attach_widget(GTK_MENU(child)); owner && GTK_IS_WINDOW(owner)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

class GtkDriver final : public BackendDriver {
 public:
  GtkDriver() : platform_(gtk::createPlatform({})) {}
  ~GtkDriver() override {
    // The theme is the process's: the next check starts light again.
    if (auto* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }

  std::string name() const override { return "gtk"; }
  platform::Platform& platform() override { return *platform_; }

  // Called from code the loop is running, so it turns the default main context itself and
  // callbacks fire during the wait. The condition is tested first, so one that already holds
  // returns without handling any event.
  bool settle(const std::function<bool()>& done) override {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      // The iteration does not block, because a blocking one could sleep past the deadline. The
      // pause is taken only when nothing was ready.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The X server and the window manager answer within a few round trips.
  void drain() override {
    // The full 400 milliseconds pass each time, and further events do not extend them.
    const auto until = Clock::now() + std::chrono::milliseconds(400);
    while (Clock::now() < until)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void resizeByUser(platform::Window& window, int width, int height) override {
    // Only a request: the new size arrives with later events, so callers have to settle before
    // reading it.
    gtk_window_resize(gtkOf(window), width, height);
  }
  void moveByUser(platform::Window& window, int x, int y) override { gtk_window_move(gtkOf(window), x, y); }
  void focusByUser(platform::Window& window) override {
    // With the X server's current time, as a click would carry: the window
    // manager's focus stealing prevention lets it through.
    auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(gtkOf(window)));
    gtk_window_present_with_time(gtkOf(window), gdk_x11_get_server_time(gdkWindow));
  }
  void clickCloseButton(platform::Window& window) override {
    // The delete request the window manager sends for the title bar's button.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // Freeing the event releases its window, so the event needs a reference of its own; without it
    // the window would lose one that belongs to GTK.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(gtkOf(window)))));
    event->any.send_event = TRUE;
    // Handled at once, so the close request has been asked by the time this returns.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  void changeSystemTheme(platform::Theme theme) override {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == platform::Theme::Dark,
                 nullptr);
  }
  Unsupported changeScale(platform::Window&, double) override {
    return "the X server has one scale for the whole display, read by GDK once at start (GDK_SCALE)";
  }
  void pressKey(platform::Window& window, const platform::Accelerator& key) override {
    auto* gtkWindow = gtkOf(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    // A single letter is sent in lower case, as the key gives without Shift: "K" becomes the
    // keyval of k. Longer names such as "F11" are looked up by name.
    const guint keyval = key.key.size() == 1 ? gdk_unicode_to_keyval(g_unichar_tolower(key.key[0]))
                                             : gdk_keyval_from_name(key.key.c_str());
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    // Finds the physical keys that produce this keyval. The first is used, and code and group fall
    // back to 0 when the layout has none.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &entries, &count);
    int modifiers = 0;
    if (key.control) modifiers |= GDK_CONTROL_MASK;
    if (key.shift) modifiers |= GDK_SHIFT_MASK;
    if (key.alt) modifiers |= GDK_MOD1_MASK;
    if (key.super) modifiers |= GDK_SUPER_MASK;
    // A release follows each press, so no key is left held down. The events go straight to GTK and
    // don't pass through the X server.
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
      event->key.time = GDK_CURRENT_TIME;
      event->key.state = modifiers;
      event->key.keyval = keyval;
      event->key.hardware_keycode = count > 0 ? static_cast<guint16>(entries[0].keycode) : 0;
      event->key.group = count > 0 ? static_cast<guint8>(entries[0].group) : 0;
      // An event made by hand has no device, and GDK expects key events to name the keyboard they
      // came from.
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    g_free(entries);
  }
  bool chooseFromMenuBar(platform::Window& window, const std::vector<std::string>& path) override {
    GtkWidget* shell = menuBarOf(window);
    GtkWidget* chosen = nullptr;
    // Each text picks an item and then descends into its submenu: {"Window", "Zoom"} finds Window
    // in the bar and Zoom in its menu. An item without a submenu leaves shell null, so a longer
    // path fails on the next turn.
    for (const auto& text : path) {
      if (!shell) return false;
      chosen = nullptr;
      GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
      for (GList* it = children; it && !chosen; it = it->next)
        if (GTK_IS_MENU_ITEM(it->data) && shownItem(GTK_WIDGET(it->data)).text == text) chosen = GTK_WIDGET(it->data);
      g_list_free(children);
      if (!chosen) return false;
      shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(chosen));
    }
    // Reached with nothing chosen only when the path is empty.
    if (!chosen) return false;
    // Activates the item without opening its menus; true means it was found, and callers wait for
    // the effect themselves.
    gtk_menu_item_activate(GTK_MENU_ITEM(chosen));
    return true;
  }
  Unsupported fileDropSupport() override {
    return "an XDND drag needs a second X client offering files; the end-to-end file_drag cases drive one";
  }
  // Does nothing, since fileDropSupport() gives a reason and the check skips before it gets here.
  void dropFiles(platform::WebView&, const std::vector<std::string>&) override {}

  std::vector<ShownItem> menuBar(platform::Window& window) override {
    auto* bar = menuBarOf(window);
    return bar ? shownItems(bar) : std::vector<ShownItem>{};
  }
  std::optional<ShownPopup> shownPopup() override {
    GtkWidget* menu = visiblePopupMenu();
    if (!menu) return std::nullopt;
    ShownPopup popup{shownItems(menu), {}};
    // The menu sits in a popup window of its own, so that window's origin is the menu's corner in
    // screen coordinates. It stays at 0,0 if the window isn't realized.
    GdkWindow* where = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    int x = 0, y = 0;
    if (where) gdk_window_get_origin(where, &x, &y);
    popup.screenPosition = {x, y};
    return popup;
  }
  void dismissPopup() override {
    // Does nothing when no context menu is on screen.
    if (GtkWidget* menu = visiblePopupMenu()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  }

 private:
  std::unique_ptr<platform::Platform> platform_;
};

// Runs all the checks with this driver. The factory's name becomes the last part of each test's
// name, so it may hold only characters the test framework accepts there.
INSTANTIATE_TEST_SUITE_P(Gtk, BackendContract,
                         ::testing::Values(DriverFactory{"gtk", [] { return std::make_unique<GtkDriver>(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plyx::contract
