#pragma once
// What the shell needs of a system window. Every call runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"

namespace plyx::platform {

struct MenuNode;

struct WindowOptions {
  std::string title;
  LogicalSize innerSize{800, 600};
  std::optional<LogicalSize> minInnerSize;
  std::optional<LogicalSize> maxInnerSize;
  std::optional<LogicalPosition> position;  // none: the window system places it
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool alwaysOnTop = false;
  std::optional<RgbaImage> icon;
};

// The window system's happenings, delivered on the main thread.
struct WindowObserver {
  std::function<void(PhysicalSize)> resized;
  std::function<void(PhysicalPosition)> moved;
  // The close button (or the close-window menu item); answers whether the window may close.
  std::function<bool()> closeRequested;
  // The window is gone; the shell drops it from its registries.
  std::function<void()> destroyed;
  std::function<void(bool focused)> focusChanged;
  std::function<void(double scaleFactor, PhysicalSize innerSize)> scaleChanged;
  std::function<void(Theme)> themeChanged;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string title() const = 0;
  virtual Result<PhysicalSize> innerSize() const = 0;
  virtual Result<PhysicalSize> outerSize() const = 0;
  virtual Result<PhysicalPosition> innerPosition() const = 0;
  virtual Result<PhysicalPosition> outerPosition() const = 0;
  virtual double scaleFactor() const = 0;
  virtual Theme theme() const = 0;

  virtual bool isFullscreen() const = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isFocused() const = 0;
  virtual bool isDecorated() const = 0;
  virtual bool isResizable() const = 0;
  virtual bool isEnabled() const = 0;
  virtual bool isMaximizable() const = 0;
  virtual bool isMinimizable() const = 0;
  virtual bool isClosable() const = 0;
  virtual bool isVisible() const = 0;
  virtual bool isAlwaysOnTop() const = 0;

  // The window system answers a maximize or restore later (the window
  // manager's round trip); until then isMaximized() tells the old state.
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  // The maximized state asked for last when the window system has not
  // answered it yet; nothing when the window is as it was asked to be.
  virtual std::optional<bool> pendingMaximized() const = 0;
  virtual void minimize() = 0;
  virtual void setFullscreen(bool on) = 0;
  // Brings the window forward: shown, restored from minimized, raised and focused
  // (what a second launch of the application asks of the running one). The
  // launch's activation token or startup id, when it had one, is what lets the
  // window take the focus on desktops that prevent focus stealing.
  virtual void present(std::string_view activationToken) = 0;
  // Takes the close button's path: asks the observer, then destroys the window if allowed.
  virtual void requestClose() = 0;
  // Destroys the window without asking.
  virtual void destroy() = 0;

  // The window's own menu bar (above the content); none removes it.
  virtual Result<void> setMenu(const MenuNode* menu) = 0;
};

}  // namespace plyx::platform
