/*
 * Builds a GtkWindow around a vertical box, answers questions about it in physical pixels and
 * turns GTK signals into observer calls. create() sets up the widget, connects the signals and
 * joins the shared window list before anything is shown, so the first realize and map events are
 * not missed. The static handlers reach the object through their data pointer. alive_ turns false
 * when the widget is destroyed, and the public methods that touch the widget test it first.
 * Maximizing is a request, whose answer arrives later in onWindowState.
 */
#include "app/platform/gtk/window.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "app/platform/gtk/activation.hpp"
#include "app/platform/gtk/menu.hpp"
#include "app/platform/gtk/pixbuf.hpp"
#include "app/platform/gtk/theme.hpp"
#include "core/try.hpp"

namespace plyx::gtk {
namespace {

// Clamped at zero before the cast, since a negative value would wrap to a huge unsigned one.
// Logical 801 at scale 2 gives 1602.
std::uint32_t toPhysical(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical) * scale));
}
// Keeps the sign, because a window can lie left of or above the origin: -10 at scale 2 gives -20.
std::int32_t toPhysicalCoordinate(double logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

}  // namespace

GtkShellWindow::GtkShellWindow(platform::WindowObserver observer, std::shared_ptr<SharedState> shared)
    : observer_(std::move(observer)), shared_(std::move(shared)) {}

Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(const platform::WindowOptions& options,
                                                              platform::WindowObserver observer,
                                                              std::shared_ptr<SharedState> shared) {
  if (!gdk_display_get_default()) return fail("no display to open a window on");
  std::unique_ptr<GtkShellWindow> self(new GtkShellWindow(std::move(observer), shared));
  // GTK holds its own reference to a toplevel and drops it on destroy. The extra one taken here
  // keeps the pointer valid until this object goes.
  self->window_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = self->window_.get();

  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(options.innerSize.width)),
                              static_cast<int>(std::lround(options.innerSize.height)));
  if (options.minInnerSize || options.maxInnerSize) {
    // GTK reads only the fields named in the mask, so a limit that was not given stays zero
    // without effect.
    GdkGeometry hints{};
    int mask = 0;
    if (options.minInnerSize) {
      hints.min_width = static_cast<int>(std::lround(options.minInnerSize->width));
      hints.min_height = static_cast<int>(std::lround(options.minInnerSize->height));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.maxInnerSize) {
      hints.max_width = static_cast<int>(std::lround(options.maxInnerSize->width));
      hints.max_height = static_cast<int>(std::lround(options.maxInnerSize->height));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorated);
  gtk_window_set_deletable(window, options.closable);
  gtk_window_set_keep_above(window, options.alwaysOnTop);
  self->alwaysOnTop_ = options.alwaysOnTop;
  self->maximizable_ = options.maximizable;
  self->minimizable_ = options.minimizable;
  if (options.position)
    gtk_window_move(window, static_cast<int>(std::lround(options.position->x)),
                    static_cast<int>(std::lround(options.position->y)));
  else if (options.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (options.icon)
    if (auto icon = pixbufOf(*options.icon)) gtk_window_set_icon(window, icon.get());

  self->box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // The window owns the box from here on, so box_ is a plain pointer that is good only while
  // alive_ holds.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->box_));
  self->accelGroup_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, self->accelGroup_.get());

  self->connectSignals();
  shared->windows.push_back(self.get());
  self->showMenu();

  // GTK remembers these requests on a window not yet shown and applies them when it appears. Focus
  // on map must also be settled before gtk_widget_show_all.
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  if (!options.focused) gtk_window_set_focus_on_map(window, FALSE);
  if (options.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (options.focused) gtk_window_present(window);
  }
  return self;
}

void GtkShellWindow::connectSignals() {
  auto* widget = G_OBJECT(window_.get());
  auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
    connections_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
  };
  connect(widget, "key-press-event", G_CALLBACK(onKeyPress));
  connect(widget, "delete-event", G_CALLBACK(onDelete));
  connect(widget, "destroy", G_CALLBACK(onDestroy));
  connect(widget, "configure-event", G_CALLBACK(onConfigure));
  connect(widget, "window-state-event", G_CALLBACK(onWindowState));
  connect(widget, "focus-in-event", G_CALLBACK(onFocusIn));
  connect(widget, "focus-out-event", G_CALLBACK(onFocusOut));
  connect(widget, "notify::scale-factor", G_CALLBACK(onScale));
  connect(widget, "realize", G_CALLBACK(onRealize));
  connect(widget, "map-event", G_CALLBACK(onMap));
  // GtkSettings outlives the window, so these connections must be dropped with the others before
  // this object is freed.
  if (auto* settings = gtk_settings_get_default()) {
    connect(settings, "notify::gtk-theme-name", G_CALLBACK(onTheme));
    connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onTheme));
  }
}

// The connections go first, so that onDestroy does not run on an object being torn down; its
// bookkeeping is repeated here, without the call to observer_.destroyed. If the widget was
// destroyed earlier, alive_ is already false and it is not destroyed twice.
GtkShellWindow::~GtkShellWindow() {
  connections_.clear();
  std::erase(shared_->windows, this);
  if (alive_) {
    alive_ = false;
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

void GtkShellWindow::showMenu() {
  if (!alive_) return;
  if (menuBar_) {
    gtk_widget_destroy(menuBar_);
    menuBar_ = nullptr;
  }
  // The window's own menu comes before the application menu; with neither, no bar is made.
  const platform::MenuNode* menu = ownMenu_ ? &*ownMenu_ : shared_->applicationMenu ? &*shared_->applicationMenu : nullptr;
  if (!menu) return;
  // A fresh accelerator group, so the shortcuts of the menu being replaced are gone with it.
  gtk_window_remove_accel_group(window_.get(), accelGroup_.get());
  accelGroup_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window_.get(), accelGroup_.get());
  menuBar_ = renderMenuBar(*menu, MenuTarget{window_.get(), accelGroup_.get(), shared_});
  // pack_start appends, which in a box already holding the web view would put the bar at the
  // bottom, so it is moved to index 0. FALSE, FALSE gives it no share of spare height.
  gtk_box_pack_start(box_, menuBar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(box_, menuBar_, 0);
}

void GtkShellWindow::applicationMenuChanged() {
  if (!ownMenu_) showMenu();
}

// Copies the menu, so later showMenu calls do not depend on the caller's pointer. Null drops the
// window's own menu and brings back the application menu, if there is one.
Result<void> GtkShellWindow::setMenu(const platform::MenuNode* menu) {
  if (auto alive = requireAlive(); !alive) return alive;
  if (menu) ownMenu_ = *menu;
  else ownMenu_.reset();
  showMenu();
  return {};
}

Result<void> GtkShellWindow::requireAlive() const {
  if (!alive_) return fail("the window has been destroyed");
  return {};
}

// Before the widget is realized there is no GdkWindow; the answer is then no flags, which reads as
// neither fullscreen nor minimized.
GdkWindowState GtkShellWindow::state() const {
  auto* gdkWindow = alive_ ? gtk_widget_get_window(GTK_WIDGET(window_.get())) : nullptr;
  return gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState(0);
}

std::string GtkShellWindow::title() const {
  const char* text = alive_ ? gtk_window_get_title(window_.get()) : nullptr;
  return text ? text : "";
}

double GtkShellWindow::scaleFactor() const {
  return alive_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())) : 1.0;
}

platform::Theme GtkShellWindow::theme() const { return themeOf(gtk_settings_get_default()); }

// GTK measures in logical units, so 800 by 600 at scale 2 is reported as 1600 by 1200. The menu
// bar lies inside this area and is counted.
Result<platform::PhysicalSize> GtkShellWindow::innerSize() const {
  PLYX_TRY(requireAlive());
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  const double scale = scaleFactor();
  return platform::PhysicalSize{toPhysical(width, scale), toPhysical(height, scale)};
}

Result<platform::PhysicalSize> GtkShellWindow::outerSize() const {
  PLYX_TRY(requireAlive());
  auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  // No frame exists until the window is realized, so the inner size stands in. The position
  // getters have no such substitute and fail instead.
  if (!gdkWindow) return innerSize();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdkWindow, &frame);
  const double scale = scaleFactor();
  return platform::PhysicalSize{toPhysical(frame.width, scale), toPhysical(frame.height, scale)};
}

Result<platform::PhysicalPosition> GtkShellWindow::innerPosition() const {
  PLYX_TRY(requireAlive());
  auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (!gdkWindow) return fail("the window is not on screen yet");
  int x = 0, y = 0;
  gdk_window_get_origin(gdkWindow, &x, &y);
  const double scale = scaleFactor();
  return platform::PhysicalPosition{toPhysicalCoordinate(x, scale), toPhysicalCoordinate(y, scale)};
}

Result<platform::PhysicalPosition> GtkShellWindow::outerPosition() const {
  PLYX_TRY(requireAlive());
  auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (!gdkWindow) return fail("the window is not on screen yet");
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdkWindow, &frame);
  const double scale = scaleFactor();
  return platform::PhysicalPosition{toPhysicalCoordinate(frame.x, scale), toPhysicalCoordinate(frame.y, scale)};
}

bool GtkShellWindow::isFullscreen() const { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
bool GtkShellWindow::isMinimized() const { return state() & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkShellWindow::isMaximized() const { return alive_ && gtk_window_is_maximized(window_.get()); }
bool GtkShellWindow::isFocused() const { return alive_ && gtk_window_is_active(window_.get()); }
bool GtkShellWindow::isDecorated() const { return alive_ && gtk_window_get_decorated(window_.get()); }
bool GtkShellWindow::isResizable() const { return alive_ && gtk_window_get_resizable(window_.get()); }
bool GtkShellWindow::isEnabled() const { return alive_ && gtk_widget_get_sensitive(GTK_WIDGET(window_.get())); }
bool GtkShellWindow::isMaximizable() const { return maximizable_; }
bool GtkShellWindow::isMinimizable() const { return minimizable_; }
bool GtkShellWindow::isClosable() const { return alive_ && gtk_window_get_deletable(window_.get()); }
bool GtkShellWindow::isVisible() const { return alive_ && gtk_widget_get_visible(GTK_WIDGET(window_.get())); }
// Starts with the creation option and then follows what the window manager reports to
// onWindowState.
bool GtkShellWindow::isAlwaysOnTop() const { return alwaysOnTop_; }

void GtkShellWindow::maximize() {
  if (!alive_) return;
  // An already maximized window brings no state change that would clear the pending value, so none
  // is set. Otherwise true stays until onWindowState sees the maximized bit change.
  pendingMaximized_ = isMaximized() ? std::nullopt : std::optional(true);
  gtk_window_maximize(window_.get());
}
void GtkShellWindow::unmaximize() {
  if (!alive_) return;
  pendingMaximized_ = isMaximized() ? std::optional(false) : std::nullopt;
  gtk_window_unmaximize(window_.get());
}
void GtkShellWindow::minimize() { if (alive_) gtk_window_iconify(window_.get()); }

void GtkShellWindow::present(std::string_view activationToken) {
  if (alive_) presentForLaunch(window_.get(), activationToken);
}
void GtkShellWindow::setFullscreen(bool on) {
  if (!alive_) return;
  if (on) gtk_window_fullscreen(window_.get());
  else gtk_window_unfullscreen(window_.get());
}
// The delete request the close button sends, so both go through onDelete.
void GtkShellWindow::requestClose() { if (alive_) gtk_window_close(window_.get()); }
// Skips the closeRequested question. onDestroy runs inside this call and its callback may delete
// this object, so nothing may touch a member afterwards.
void GtkShellWindow::destroy() { if (alive_) gtk_widget_destroy(GTK_WIDGET(window_.get())); }

// A key goes to the page first, as in the system web view: the menu's
// accelerators and the window's mnemonics act only on a key the page left
// alone. GTK's own order is the other way round (accelerators first), which
// kept Ctrl+A, Ctrl+C and Ctrl+Z from ever reaching the page. The web view
// answers a key at once and hands an unhandled one back later as the same
// event, delivered to this window again; that second time the web view lets
// it pass, and the accelerators get their turn.
gboolean GtkShellWindow::onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer) {
  auto* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;  // the menu bar, a dialog: GTK's order
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // What the default handler would still do; it must not run, or it would
  // hand the key to the page a second time.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

// GTK destroys the window when this returns FALSE, which leads to onDestroy. An observer answering
// true, or none at all, lets it close.
gboolean GtkShellWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->observer_.closeRequested) return FALSE;
  return self->observer_.closeRequested() ? FALSE : TRUE;  // TRUE keeps the window
}

void GtkShellWindow::onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Cleared before the callback: if that deletes the object, the destructor must not destroy the
  // widget again.
  self->alive_ = false;
  self->menuBar_ = nullptr;
  std::erase(self->shared_->windows, self);
  // The shell drops this object from inside the callback: nothing of it may be used after.
  auto destroyed = self->observer_.destroyed;
  if (destroyed) destroyed();
}

// Compares size and position separately with the last ones seen, since one event can carry either
// change. Dragging a window alters the position alone, so moved is called and resized is not.
// FALSE lets GTK handle the event as well.
gboolean GtkShellWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const double scale = self->scaleFactor();
  const platform::PhysicalSize size{toPhysical(event->width, scale), toPhysical(event->height, scale)};
  if (!self->mapped_) {
    // Until the window is on screen the window system is still placing it
    // (a window manager frames and moves it): that is where it was made, not a change.
    self->lastSize_ = size;
    if (auto position = self->outerPosition()) self->lastPosition_ = *position;
    return FALSE;
  }
  if (size != self->lastSize_) {
    self->lastSize_ = size;
    if (self->observer_.resized) self->observer_.resized(size);
  }
  if (auto position = self->outerPosition(); position && *position != self->lastPosition_) {
    self->lastPosition_ = *position;
    if (self->observer_.moved) self->observer_.moved(*position);
  }
  return FALSE;
}

gboolean GtkShellWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Only bits in changed_mask are news. Following this one keeps alwaysOnTop_ right when the
  // change came from the window manager and not from here.
  if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
    self->alwaysOnTop_ = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
  // The window manager answered: the window now is what it says.
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) self->pendingMaximized_.reset();
  return FALSE;
}

// FALSE here and in onFocusOut passes the event on to GTK, whose own handler must also see it to
// track the focus.
gboolean GtkShellWindow::onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->observer_.focusChanged) self->observer_.focusChanged(true);
  return FALSE;
}

gboolean GtkShellWindow::onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->observer_.focusChanged) self->observer_.focusChanged(false);
  return FALSE;
}

// The same logical size is a new physical one: 800 by 600 going from scale 1 to 2 is reported as
// 1600 by 1200. lastSize_ is not updated here, so on a shown window the next configure event calls
// resized too.
void GtkShellWindow::onScale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->observer_.scaleChanged) return;
  if (auto size = self->innerSize()) self->observer_.scaleChanged(self->scaleFactor(), *size);
}

// Two settings lead here, and a change of either may leave the theme as it was; only a different
// result is reported.
void GtkShellWindow::onTheme(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const auto theme = self->theme();
  if (theme == self->lastTheme_) return;
  self->lastTheme_ = theme;
  if (self->observer_.themeChanged) self->observer_.themeChanged(theme);
}

// Ends the quiet phase of onConfigure. A size already recorded there is kept, while the position
// is read again; if that fails, the old one stays.
gboolean GtkShellWindow::onMap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->mapped_ = true;
  // Placed and shown: from here on a new size or place is a change to report.
  if (!self->lastSize_)
    if (auto size = self->innerSize()) self->lastSize_ = *size;
  if (auto position = self->outerPosition()) self->lastPosition_ = *position;
  return FALSE;
}

// Records the starting theme as the baseline for onTheme. The function flags are set here because
// they belong to the GdkWindow, which does not exist before realize.
void GtkShellWindow::onRealize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->lastTheme_ = self->theme();
  if (self->maximizable_ && self->minimizable_) return;
  // With GDK_FUNC_ALL set, the other flags name the functions taken away.
  int functions = GDK_FUNC_ALL;
  // A window that can be minimized but not maximized ends up with ALL and MAXIMIZE, meaning
  // everything except maximize.
  if (!self->maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (!self->minimizable_) functions |= GDK_FUNC_MINIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(functions));
}

}  // namespace plyx::gtk
