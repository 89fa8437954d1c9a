/*
 * Wraps one toplevel GtkWindow behind the platform's Window interface. Widget and object can end
 * separately: once the widget is destroyed, the object stays usable but answers with null,
 * defaults or errors, and deleting the object first takes a living widget with it. Instances come
 * from create(), as the private constructor leaves the widget pointers empty.
 */
#pragma once
// A GtkWindow as the shell's Window: a vertical box holding the menu bar (if
// any) above the content, which a web view fills.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/gtk/shared_state.hpp"
#include "app/platform/window.hpp"

namespace plyx::gtk {

// GTK handlers and the shared window list hold this object's raw address, so it must not move
// while it lives; the unique_ptr from create() can change hands without moving it.
class GtkShellWindow final : public platform::Window {
 public:
  static Result<std::unique_ptr<GtkShellWindow>> create(const platform::WindowOptions& options,
                                                        platform::WindowObserver observer,
                                                        std::shared_ptr<SharedState> shared);
  ~GtkShellWindow() override;

  GtkWindow* gtkWindow() const { return alive_ ? window_.get() : nullptr; }
  // Where the web view goes: the box below the menu bar.
  GtkBox* contentBox() const { return alive_ ? box_ : nullptr; }
  // Renders the application menu again if this window shows it.
  void applicationMenuChanged();

  std::string title() const override;
  Result<platform::PhysicalSize> innerSize() const override;
  Result<platform::PhysicalSize> outerSize() const override;
  Result<platform::PhysicalPosition> innerPosition() const override;
  Result<platform::PhysicalPosition> outerPosition() const override;
  double scaleFactor() const override;
  platform::Theme theme() const override;

  bool isFullscreen() const override;
  bool isMinimized() const override;
  bool isMaximized() const override;
  bool isFocused() const override;
  bool isDecorated() const override;
  bool isResizable() const override;
  bool isEnabled() const override;
  bool isMaximizable() const override;
  bool isMinimizable() const override;
  bool isClosable() const override;
  bool isVisible() const override;
  bool isAlwaysOnTop() const override;

  void maximize() override;
  void unmaximize() override;
  // Empty when no request is waiting for the window manager, otherwise the state that was asked
  // for.
  std::optional<bool> pendingMaximized() const override { return pendingMaximized_; }
  void minimize() override;
  void present(std::string_view activationToken) override;
  void setFullscreen(bool on) override;
  void requestClose() override;
  void destroy() override;
  Result<void> setMenu(const platform::MenuNode* menu) override;

 private:
  GtkShellWindow(platform::WindowObserver observer, std::shared_ptr<SharedState> shared);
  void connectSignals();
  void showMenu();
  GdkWindowState state() const;
  Result<void> requireAlive() const;

  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  static void onScale(GObject*, GParamSpec*, gpointer self);
  static void onTheme(GObject*, GParamSpec*, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static gboolean onMap(GtkWidget*, GdkEvent*, gpointer self);

  // Any of its callbacks may be empty, so each is tested before the call.
  platform::WindowObserver observer_;
  std::shared_ptr<SharedState> shared_;
  GObjectPtr<GtkWindow> window_;
  // Owned by the window's widget tree, not by this object.
  GtkBox* box_ = nullptr;
  // Null while no bar is shown, and reset in onDestroy because the bar dies with the window.
  GtkWidget* menuBar_ = nullptr;
  GObjectPtr<GtkAccelGroup> accelGroup_;
  // Empty means the window shows the application menu.
  std::optional<platform::MenuNode> ownMenu_;
  std::vector<SignalConnection> connections_;
  // False once the widget is destroyed, and never true again.
  bool alive_ = true;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool alwaysOnTop_ = false;
  std::optional<bool> pendingMaximized_;
  bool mapped_ = false;  // shown by the window system: size and place changes are reported
  // This and lastPosition_ hold what the next configure event is compared with, whether or not it
  // was reported.
  std::optional<platform::PhysicalSize> lastSize_;
  std::optional<platform::PhysicalPosition> lastPosition_;
  // Empty until the window is realized.
  std::optional<platform::Theme> lastTheme_;
};

}  // namespace plyx::gtk
