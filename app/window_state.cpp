/*
 * Turns the window's bounds into JSON text and back, and fits bounds to the monitors it is given.
 * Loading passes the file's text to parseWindowState, where any defect gives an empty result and
 * no error; saving formats the state and reports failure to its caller. clampToMonitors is
 * separate from loading, so loaded bounds may still lie off screen until it is applied.
 */
#include "app/window_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/platform/user_folders.hpp"
#include "core/private_file.hpp"

namespace plyx {
namespace {

// Far beyond any real screen; a larger value is a damaged file.
constexpr double coordinateLimit = 1e6;
// A real state file is under a hundred bytes; anything past this is not one.
constexpr std::size_t maxStateFileSize = 64 * 1024;

// Negative values pass, since a monitor may lie left of or above the origin; the limit itself is
// still accepted.
std::optional<double> number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || std::abs(value) > coordinateLimit) return std::nullopt;
  return value;
}

struct Box {
  double x, y, width, height;
};

// Touching edges share nothing. Both extents must be positive, because two negative ones, from
// boxes apart on both axes, would multiply to a positive area.
double overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Brings the work area into the logical pixels WindowState uses: 3840 pixels at scale 2 become
// 1920. A scale of zero or less counts as 1, which avoids dividing by zero.
Box logicalWorkArea(const platform::MonitorInfo& monitor) {
  const double scale = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1.0;
  const auto& area = monitor.workArea;
  return Box{area.position.x / scale, area.position.y / scale, area.size.width / scale, area.size.height / scale};
}

}  // namespace

std::optional<WindowState> parseWindowState(std::string_view text) {
  // The last argument turns off exceptions; broken text then yields a discarded value, which
  // is_object() rejects.
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto x = number(json, "x"), y = number(json, "y"), width = number(json, "width"),
             height = number(json, "height");
  const auto maximized = json.find("maximized");
  if (!x || !y || !width || !height || maximized == json.end() || !maximized->is_boolean()) return std::nullopt;
  if (*width < 1 || *height < 1) return std::nullopt;
  return WindowState{*x, *y, *width, *height, maximized->get<bool>()};
}

std::string windowStateText(const WindowState& state) {
  nlohmann::ordered_json json;
  json["x"] = state.x;
  json["y"] = state.y;
  json["width"] = state.width;
  json["height"] = state.height;
  json["maximized"] = state.maximized;
  return json.dump() + "\n";
}

WindowState clampToMonitors(WindowState state, const std::vector<platform::MonitorInfo>& monitors) {
  if (monitors.empty()) return state;
  const Box window{state.x, state.y, state.width, state.height};
  Box area = logicalWorkArea(monitors.front());
  double best = 0;
  for (const auto& monitor : monitors) {
    const Box candidate = logicalWorkArea(monitor);
    // The strict comparison keeps the earlier monitor when two overlap the window equally.
    if (const double shared = overlap(window, candidate); shared > best) best = shared, area = candidate;
  }
  // The size is reduced before the position is clamped; otherwise a window wider than the area
  // would give std::clamp an upper bound below its lower one, which is undefined. In an area from
  // 0 to 1280, a window 800 wide at x 1000 moves to 480.
  state.width = std::min(state.width, area.width);
  state.height = std::min(state.height, area.height);
  state.x = std::clamp(state.x, area.x, area.x + area.width - state.width);
  state.y = std::clamp(state.y, area.y, area.y + area.height - state.height);
  return state;
}

std::optional<std::filesystem::path> windowStateFile(const std::string& identifier) {
  const auto config = platform::baseDirectory(platform::BaseDirectory::Config);
  if (!config) return std::nullopt;
  return std::filesystem::path(*config) / identifier / "window-state.json";
}

std::optional<WindowState> loadWindowState(const std::filesystem::path& file) {
  const auto text = readSmallRegularFile(file, maxStateFileSize);
  if (!text) return std::nullopt;
  return parseWindowState(*text);
}

Result<void> saveWindowState(const std::filesystem::path& file, const WindowState& state) {
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail("cannot make " + file.parent_path().string() + ": " + error.message());
  return writeFileAtomically(file, windowStateText(state), 0600);
}

}  // namespace plyx
