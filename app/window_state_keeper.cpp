/*
 * Remembers the window's bounds outside the maximized, fullscreen and minimized states, so that a
 * window saved in one of them keeps a size to return to. restore sets the fallback initial_,
 * follow records bounds in latest_ and before_, and save picks among the three through
 * normalBounds.
 */
#include "app/window_state_keeper.hpp"

namespace plyx {
namespace {

bool sameSize(const WindowState& a, const WindowState& b) { return a.width == b.width && a.height == b.height; }

// The window's bounds in logical pixels, as the window system reports them now.
std::optional<WindowState> boundsOf(const platform::Window& window) {
  const auto size = window.innerSize();
  const auto position = window.outerPosition();
  if (!size || !position) return std::nullopt;
  const double scale = window.scaleFactor() > 0 ? window.scaleFactor() : 1.0;
  return WindowState{position->x / scale, position->y / scale, size->width / scale, size->height / scale, false};
}

bool inPlainState(const platform::Window& window) {
  return !window.isMaximized() && !window.isFullscreen() && !window.isMinimized();
}

}  // namespace

WindowRecord WindowStateKeeper::restore(WindowRecord record, const std::vector<platform::MonitorInfo>& monitors) {
  initial_ = WindowState{record.x.value_or(0), record.y.value_or(0), record.width, record.height, record.maximized};
  const auto kept = loadWindowState(file_);
  if (!kept) return record;
  const auto state = clampToMonitors(*kept, monitors);
  initial_ = state;
  record.x = state.x;
  record.y = state.y;
  // The kept position replaces centring.
  record.center = false;
  record.width = state.width;
  record.height = state.height;
  record.maximized = state.maximized;
  return record;
}

void WindowStateKeeper::follow(const platform::Window& window) {
  if (!inPlainState(window)) return;
  const auto bounds = boundsOf(window);
  if (!bounds) return;
  // A mere move keeps before_, so it holds the last bounds of a different size.
  if (latest_ && !sameSize(*latest_, *bounds)) before_ = latest_;
  latest_ = bounds;
}

std::optional<WindowState> WindowStateKeeper::normalBounds(const platform::Window& window) const {
  if (inPlainState(window)) return boundsOf(window);
  const auto now = boundsOf(window);
  // If latest_ has the current size, it may have been recorded before the window reported its new
  // state. After 800x600, a followed 1920x1080 that turns out to be maximized is passed over for
  // before_, 800x600.
  if (latest_ && !(now && sameSize(*latest_, *now))) return latest_;
  if (before_) return before_;
  return initial_;
}

void WindowStateKeeper::save(const platform::Window& window) const {
  auto state = normalBounds(window);
  if (!state) return;
  // The bounds may come from an earlier moment, so the flag is taken from the window now.
  state->maximized = window.isMaximized();
  (void)saveWindowState(file_, *state);
}

}  // namespace plyx
