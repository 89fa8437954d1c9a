#include "app/default_icon.hpp"

#include <array>

namespace plyx {
namespace {

// The icon is drawn at compile time: a rounded square with a diagonal violet
// to blue gradient and a white "P". Each pixel's coverage is the share of an
// 8 x 8 grid of samples inside a shape, which anti-aliases every edge without
// needing square roots (not constant-evaluable) or image files in the tree.

constexpr int samplesPerAxis = 8;

struct Rgb {
  double r, g, b;
};

constexpr Rgb gradientStart{124, 77, 255};  // top left
constexpr Rgb gradientEnd{41, 121, 237};    // bottom right

constexpr bool insideRoundedSquare(double x, double y) {
  constexpr double lo = 1, hi = 31, radius = 7;
  double cx = x < lo + radius ? lo + radius : (x > hi - radius ? hi - radius : x);
  double cy = y < lo + radius ? lo + radius : (y > hi - radius ? hi - radius : y);
  if (x < lo || x > hi || y < lo || y > hi) return false;
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// A capsule-ended box: the rectangle [left, right] x [top, bottom] whose right
// side is a half disc of radius (bottom - top) / 2.
constexpr bool insideBowl(double x, double y, double left, double right, double top, double bottom) {
  if (y < top || y > bottom || x < left) return false;
  if (x <= right) return true;
  double radius = (bottom - top) / 2, centerY = (top + bottom) / 2;
  return (x - right) * (x - right) + (y - centerY) * (y - centerY) <= radius * radius;
}

// The "P": a stem 4 pixels wide and a bowl drawn with a stroke of the same width.
constexpr bool insideGlyph(double x, double y) {
  bool stem = x >= 10 && x <= 14 && y >= 7.5 && y <= 24.5;
  bool bowl = insideBowl(x, y, 10, 16.75, 7.5, 19) && !insideBowl(x, y, 13.5, 16.75, 11.5, 15);
  return stem || bowl;
}

constexpr std::uint8_t toByte(double value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value + 0.5));
}

constexpr std::array<std::uint8_t, defaultWindowIconSize> drawIcon() {
  std::array<std::uint8_t, defaultWindowIconSize> pixels{};
  constexpr double samples = samplesPerAxis * samplesPerAxis;
  for (std::size_t row = 0; row < defaultWindowIconHeight; ++row) {
    for (std::size_t column = 0; column < defaultWindowIconWidth; ++column) {
      int inSquare = 0, inGlyph = 0;
      for (int sy = 0; sy < samplesPerAxis; ++sy) {
        for (int sx = 0; sx < samplesPerAxis; ++sx) {
          double x = column + (sx + 0.5) / samplesPerAxis;
          double y = row + (sy + 0.5) / samplesPerAxis;
          if (!insideRoundedSquare(x, y)) continue;
          ++inSquare;
          inGlyph += insideGlyph(x, y);
        }
      }
      if (inSquare == 0) continue;  // fully transparent
      double t = (column + row + 1.0) / (defaultWindowIconWidth + defaultWindowIconHeight);
      // The glyph sits inside the square, so its coverage is a share of the square's.
      double white = static_cast<double>(inGlyph) / inSquare;
      auto channel = [&](double from, double to) {
        double base = from + (to - from) * t;
        return toByte(base + (255 - base) * white);
      };
      std::size_t at = (row * defaultWindowIconWidth + column) * 4;
      pixels[at + 0] = channel(gradientStart.r, gradientEnd.r);
      pixels[at + 1] = channel(gradientStart.g, gradientEnd.g);
      pixels[at + 2] = channel(gradientStart.b, gradientEnd.b);
      pixels[at + 3] = toByte(255 * inSquare / samples);
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, defaultWindowIconSize> iconPixels = drawIcon();

}  // namespace

std::span<const std::uint8_t, defaultWindowIconSize> defaultWindowIcon() { return iconPixels; }

}  // namespace plyx
