#pragma once
// Keeps the main window's size, position and maximized state between runs:
// applies the kept state to the window record at start, follows the window
// while it runs and writes the state when the window closes or the shell ends.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/platform/window.hpp"
#include "app/window_record.hpp"
#include "app/window_state.hpp"

namespace plyx {

// The window whose state is kept.
inline constexpr std::string_view mainWindowLabel = "main";

class WindowStateKeeper {
 public:
  explicit WindowStateKeeper(std::filesystem::path file) : file_(std::move(file)) {}

  // The record with the kept state in place of its size, position and
  // maximized flag, clamped to the monitors present; the record as it is
  // when nothing (readable) was kept.
  WindowRecord restore(WindowRecord record, const std::vector<platform::MonitorInfo>& monitors);
  // The window was resized or moved.
  void follow(const platform::Window& window);
  // Writes the window's state now; errors are dropped (the next run uses the record).
  void save(const platform::Window& window) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::optional<WindowState> normalBounds(const platform::Window& window) const;

  std::filesystem::path file_;
  WindowState initial_;
  // The last two distinct bounds seen while the window was not maximized: the
  // window system may report a maximized size just before the maximized state.
  std::optional<WindowState> latest_, before_;
};

}  // namespace plyx
