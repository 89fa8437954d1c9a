#pragma once
// Geometry and screen values as the window system reports them.
// Physical pixels = logical pixels × the window's scale factor.

#include <cstdint>
#include <optional>
#include <string>

namespace plyx::platform {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// The pointer on the virtual screen, in physical pixels.
struct PointerPosition {
  double x = 0;
  double y = 0;
  bool operator==(const PointerPosition&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;  // top-left corner on the virtual screen
  PhysicalRect workArea;
  double scaleFactor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

enum class Theme { Light, Dark };

// A 32-bit RGBA image, row by row.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::basic_string<std::uint8_t> pixels;
  bool operator==(const RgbaImage&) const = default;
};

}  // namespace plyx::platform
