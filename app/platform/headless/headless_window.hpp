#pragma once
// A window of the in-memory backend: sizes, position, flags, focus and scale
// kept as plain state; the test fires what the user or system would do.

#include "app/platform/headless/headless_platform.hpp"

namespace plyx::platform::headless {

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options, WindowObserver observer);
  ~HeadlessWindow() override;

  std::string title() const override { return options_.title; }
  Result<PhysicalSize> innerSize() const override;
  Result<PhysicalSize> outerSize() const override;
  Result<PhysicalPosition> innerPosition() const override;
  Result<PhysicalPosition> outerPosition() const override;
  double scaleFactor() const override { return scale_; }
  Theme theme() const override { return theme_; }
  bool isFullscreen() const override { return fullscreen_; }
  bool isMinimized() const override { return minimized_; }
  bool isMaximized() const override { return maximized_; }
  bool isFocused() const override { return focused_; }
  bool isDecorated() const override { return options_.decorated; }
  bool isResizable() const override { return options_.resizable; }
  bool isEnabled() const override { return true; }
  bool isMaximizable() const override { return options_.maximizable; }
  bool isMinimizable() const override { return options_.minimizable; }
  bool isClosable() const override { return options_.closable; }
  bool isVisible() const override { return options_.visible && !destroyed_; }
  bool isAlwaysOnTop() const override { return options_.alwaysOnTop; }
  void maximize() override;
  void unmaximize() override;
  std::optional<bool> pendingMaximized() const override { return pendingMaximized_; }
  void minimize() override;
  void setFullscreen(bool on) override;
  void present(std::string_view activationToken) override;
  void requestClose() override;
  void destroy() override;
  Result<void> setMenu(const MenuNode* menu) override;

  // --- test controls: what the user or the system does ---
  void clickCloseButton() { requestClose(); }
  void resizeTo(LogicalSize size);
  void moveTo(LogicalPosition position);
  void setFocused(bool focused);
  void setScaleFactor(double scale);
  void changeTheme(Theme theme);
  // A window manager that answers maximize and restore only when told to.
  void setWindowManagerAnswersLate(bool late) { answersLate_ = late; }
  // The late window manager answers the last request, if any.
  void answerWindowManager();

  const WindowOptions& options() const { return options_; }
  LogicalSize logicalInnerSize() const { return size_; }
  const std::optional<MenuNode>& menu() const { return menu_; }
  bool destroyed() const { return destroyed_; }
  HeadlessWebView* webView() const { return webView_; }
  // The height of the menu bar above the content while a menu is set.
  static constexpr double menuBarHeight = 24;
  static constexpr double titleBarHeight = 30;

 private:
  friend class HeadlessWebView;
  friend class HeadlessPlatform;
  PhysicalSize physical(LogicalSize size) const;

  HeadlessPlatform& platform_;
  WindowOptions options_;
  WindowObserver observer_;
  LogicalSize size_;
  LogicalSize restoredSize_;
  LogicalPosition restoredPosition_;
  LogicalPosition position_;
  double scale_ = 1.0;
  Theme theme_ = Theme::Light;
  bool focused_ = false, maximized_ = false, minimized_ = false, fullscreen_ = false, destroyed_ = false;
  std::optional<MenuNode> menu_;
  HeadlessWebView* webView_ = nullptr;
  bool answersLate_ = false;
  std::optional<bool> pendingMaximized_;
  void applyMaximized(bool on);
};

}  // namespace plyx::platform::headless
