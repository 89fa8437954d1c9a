#pragma once
// The main window's size, position and maximized state, kept between runs in
// a small JSON file. The window record's values are the first run's; a file
// that cannot be read is ignored, so the record's values apply again.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"

namespace plyx {

// Logical pixels: the content area's size and the window's top-left corner.
// When the window is maximized these are the bounds it returns to.
struct WindowState {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool maximized = false;
  bool operator==(const WindowState&) const = default;
};

// Nothing for a damaged text: not JSON, a key missing or of the wrong type, a
// size that is not positive, a value beyond any screen.
std::optional<WindowState> parseWindowState(std::string_view text);
std::string windowStateText(const WindowState& state);

// The state moved and shrunk so that the window lies on the monitor it
// overlaps most (the first monitor when it overlaps none). No monitors: as given.
WindowState clampToMonitors(WindowState state, const std::vector<platform::MonitorInfo>& monitors);

// $XDG_CONFIG_HOME (or ~/.config)/<identifier>/window-state.json; nothing
// when neither folder is known.
std::optional<std::filesystem::path> windowStateFile(const std::string& identifier);

// Nothing unless the file is a small regular file holding a valid state: a
// FIFO, a device, a huge file or broken JSON at the name mean the defaults.
std::optional<WindowState> loadWindowState(const std::filesystem::path& file);
// Written beside the file under a new temporary name nobody could have
// prepared, then renamed over it, so a reader never sees half a file.
Result<void> saveWindowState(const std::filesystem::path& file, const WindowState& state);

}  // namespace plyx
