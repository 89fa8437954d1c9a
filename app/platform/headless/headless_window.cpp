/*
 * Simulates a desktop window by changing plain fields and telling the WindowObserver about the
 * change. Size and position are kept in logical units and converted to physical pixels with the
 * current scale when they are read or reported. Maximize, restore and fullscreen go through
 * resizeTo and moveTo, so size limits and change reports apply to them too. The setters update the
 * state before calling the observer and stay silent when nothing changed, which lets a callback
 * read the new state.
 */
#include "app/platform/headless/headless_window.hpp"

#include <cmath>

#include "app/platform/headless/headless_web_view.hpp"

namespace plyx::platform::headless {

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options, WindowObserver observer)
    : platform_(platform),
      options_(options),
      observer_(std::move(observer)),
      size_(options.innerSize),
      restoredSize_(options.innerSize),
      position_(options.position.value_or(LogicalPosition{100, 100})),
      theme_(platform.systemTheme()),
      focused_(options.focused && options.visible),
      maximized_(options.maximized),
      fullscreen_(options.fullscreen) {
  // A window created hidden starts without focus even when the options ask for it, and then leaves
  // the other windows' focus alone.
  if (!focused_) return;
  // The window that had the keyboard loses it now; the new one's own focus is
  // reported on a later turn, as a window system reports it once the window is shown.
  for (auto* other : platform_.windows()) other->setFocused(false);
  platform_.reportFocusLater(this);
}

HeadlessWindow::~HeadlessWindow() {
  // The view may outlive the window; once detached, its bounds() fails and its destructor leaves
  // the window alone.
  if (webView_) webView_->detach();
  platform_.forget(this);
}

// Rounds to the nearest pixel, halves away from zero: a width of 801 at scale 1.5 is 1201.5 and
// becomes 1202.
PhysicalSize HeadlessWindow::physical(LogicalSize size) const {
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(size.width * scale_)),
                      static_cast<std::uint32_t>(std::lround(size.height * scale_))};
}

Result<PhysicalSize> HeadlessWindow::innerSize() const {
  if (destroyed_) return fail("the window is gone");
  return physical(size_);
}

Result<PhysicalSize> HeadlessWindow::outerSize() const {
  if (destroyed_) return fail("the window is gone");
  const double frame = options_.decorated ? titleBarHeight : 0;
  return physical(LogicalSize{size_.width, size_.height + frame});
}

Result<PhysicalPosition> HeadlessWindow::outerPosition() const {
  if (destroyed_) return fail("the window is gone");
  return PhysicalPosition{static_cast<std::int32_t>(std::lround(position_.x * scale_)),
                          static_cast<std::int32_t>(std::lround(position_.y * scale_))};
}

Result<PhysicalPosition> HeadlessWindow::innerPosition() const {
  auto outer = outerPosition();
  if (!outer) return outer;
  // The content starts below the title bar: with the outer y at 100 and scale 2, the inner y is
  // 200 + 60 = 260.
  if (options_.decorated) outer->y += static_cast<std::int32_t>(std::lround(titleBarHeight * scale_));
  return outer;
}

void HeadlessWindow::maximize() {
  // Asking for the state the window already has clears the pending request, so maximize() on a
  // maximized window cancels an unanswered unmaximize().
  pendingMaximized_ = maximized_ ? std::nullopt : std::optional(true);
  if (!answersLate_) answerWindowManager();
}

void HeadlessWindow::unmaximize() {
  pendingMaximized_ = maximized_ ? std::optional(false) : std::nullopt;
  if (!answersLate_) answerWindowManager();
}

void HeadlessWindow::answerWindowManager() {
  const auto wanted = pendingMaximized_;
  // Cleared before it is applied, so observers called during the resize see no pending request,
  // and a new request they make is not wiped afterwards.
  pendingMaximized_.reset();
  if (wanted) applyMaximized(*wanted);
}

// Like a window manager: a maximized window fills its monitor's work area, and
// a restored one returns to the size and place it had.
void HeadlessWindow::applyMaximized(bool on) {
  if (!on) {
    maximized_ = false;
    resizeTo(restoredSize_);
    moveTo(restoredPosition_);
    return;
  }
  // Saved before resizeTo and moveTo overwrite them; restoring reads these two back.
  restoredSize_ = size_;
  restoredPosition_ = position_;
  maximized_ = true;
  if (const auto monitor = platform_.monitorOf(*this)) {
    const auto& area = monitor->workArea;
    // The work area is in physical pixels and covers the frame too. An area 1040 pixels high at
    // scale 2 is 520 logical, less 30 for the title bar, so the content gets 490.
    resizeTo(LogicalSize{area.size.width / scale_,
                         area.size.height / scale_ - (options_.decorated ? titleBarHeight : 0)});
    moveTo(LogicalPosition{area.position.x / scale_, area.position.y / scale_});
  }
}

void HeadlessWindow::setFullscreen(bool on) {
  if (on == fullscreen_) return;
  fullscreen_ = on;
  if (!on) {
    resizeTo(restoredSize_);
    moveTo(restoredPosition_);
    return;
  }
  restoredSize_ = size_;
  restoredPosition_ = position_;
  if (const auto monitor = platform_.monitorOf(*this)) {
    // Fullscreen covers the whole monitor rather than the work area, and nothing is taken off for
    // a title bar.
    resizeTo(LogicalSize{monitor->size.width / scale_, monitor->size.height / scale_});
    moveTo(LogicalPosition{monitor->position.x / scale_, monitor->position.y / scale_});
  }
}

void HeadlessWindow::minimize() {
  if (minimized_) return;
  minimized_ = true;
  setFocused(false);
}

void HeadlessWindow::requestClose() {
  if (destroyed_) return;
  // Without a closeRequested callback the window closes; a callback that returns false keeps it
  // open.
  if (observer_.closeRequested && !observer_.closeRequested()) return;
  destroy();
}

void HeadlessWindow::destroy() {
  if (destroyed_) return;
  // Set before the observer runs, so a destroy() or requestClose() from inside the callback
  // returns at once and the end is reported a single time.
  destroyed_ = true;
  focused_ = false;
  if (observer_.destroyed) observer_.destroyed();
}

Result<void> HeadlessWindow::setMenu(const MenuNode* menu) {
  if (menu) {
    menu_ = *menu;
  } else {
    menu_.reset();
  }
  return {};
}

void HeadlessWindow::resizeTo(LogicalSize size) {
  if (options_.minInnerSize) {
    size.width = std::max(size.width, options_.minInnerSize->width);
    size.height = std::max(size.height, options_.minInnerSize->height);
  }
  // Applied after the minimum, so the maximum wins if the two conflict.
  if (options_.maxInnerSize) {
    size.width = std::min(size.width, options_.maxInnerSize->width);
    size.height = std::min(size.height, options_.maxInnerSize->height);
  }
  if (size == size_) return;
  size_ = size;
  if (observer_.resized) observer_.resized(physical(size_));
}

void HeadlessWindow::moveTo(LogicalPosition position) {
  if (position == position_) return;
  position_ = position;
  if (observer_.moved) observer_.moved(*outerPosition());
}

void HeadlessWindow::setFocused(bool focused) {
  if (focused == focused_) return;
  // The other windows lose focus first, so observers hear the loss before the gain. The nested
  // calls pass false and skip this loop, which ends the recursion.
  if (focused)
    for (auto* other : platform_.windows())
      if (other != this) other->setFocused(false);
  focused_ = focused;
  if (observer_.focusChanged) observer_.focusChanged(focused);
}

void HeadlessWindow::present(std::string_view) {
  if (destroyed_) return;
  minimized_ = false;
  options_.visible = true;
  setFocused(true);
}

void HeadlessWindow::setScaleFactor(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  // The logical size stays and the pixel size follows: 800x600 going from scale 1 to 2 reports
  // 1600x1200 here, with no separate resized call.
  if (observer_.scaleChanged) observer_.scaleChanged(scale_, physical(size_));
}

void HeadlessWindow::changeTheme(Theme theme) {
  if (theme == theme_) return;
  theme_ = theme;
  if (observer_.themeChanged) observer_.themeChanged(theme);
}

}  // namespace plyx::platform::headless
