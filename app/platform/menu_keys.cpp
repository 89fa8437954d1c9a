/*
 * Maps a predefined menu item to its default shortcut in one switch, with a small helper that
 * builds the Control combinations.
 */
#include "app/platform/menu.hpp"

namespace plyx::platform {

std::optional<Accelerator> defaultAccelerator(PredefinedItem item) {
  auto control = [](std::string key, bool shift = false) {
    return Accelerator{.control = true, .shift = shift, .key = std::move(key)};
  };
  switch (item) {
    case PredefinedItem::Copy: return control("C");
    case PredefinedItem::Cut: return control("X");
    case PredefinedItem::Paste: return control("V");
    case PredefinedItem::SelectAll: return control("A");
    case PredefinedItem::Undo: return control("Z");
    // Shares Z with Undo and differs only in shift: Control+Shift+Z.
    case PredefinedItem::Redo: return control("Z", true);
    case PredefinedItem::Minimize: return control("M");
    case PredefinedItem::Fullscreen: return Accelerator{.key = "F11"};
    case PredefinedItem::CloseWindow: return control("W");
    case PredefinedItem::Quit: return control("Q");
    // Separator, Maximize, About and the others without a case yield nothing, not an Accelerator
    // with an empty key.
    default: return std::nullopt;
  }
}

}  // namespace plyx::platform
