#pragma once
// The default window icon: what windows show when nothing else is given, and
// what the page receives when it asks for the default window icon.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plyx {

inline constexpr std::size_t defaultWindowIconWidth = 32;
inline constexpr std::size_t defaultWindowIconHeight = 32;
inline constexpr std::size_t defaultWindowIconSize = defaultWindowIconWidth * defaultWindowIconHeight * 4;

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom.
std::span<const std::uint8_t, defaultWindowIconSize> defaultWindowIcon();

}  // namespace plyx
