#pragma once
// Menus as a value tree: the shell owns the tree and hands it to the backend,
// which renders it with the system's menus and reports item activations.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/platform/geometry.hpp"

namespace plyx::platform {

// Standard items whose action the system (the backend) carries out.
enum class PredefinedItem {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen,
  Hide, HideOthers, ShowAll, CloseWindow, Quit, About, Services, BringAllToFront,
};

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // The key as a name the backend maps: a single character ("K", "1", ",") or a
  // KeyboardEvent code value ("F5", "ArrowUp", "Numpad0", "Enter").
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// The shortcut a predefined item carries on Linux when the menu gives none
// (Control stands for Command; full screen is F11 as everywhere on this desktop).
// Every backend binds the same keys.
std::optional<Accelerator> defaultAccelerator(PredefinedItem item);

struct AboutInfo {
  std::optional<std::string> name, version, shortVersion, comments, copyright, license, website,
      websiteLabel, credits;
  std::vector<std::string> authors;
  std::optional<RgbaImage> icon;
  bool operator==(const AboutInfo&) const = default;
};

// An icon: a system icon name (a freedesktop icon name on Linux) or pixels.
using MenuIcon = std::variant<std::string, RgbaImage>;

struct MenuNode {
  enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };
  Kind kind = Kind::Item;
  std::string id;  // item id: reported back on activation
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<MenuIcon> icon;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::optional<AboutInfo> about;
  std::vector<MenuNode> children;  // Menu and Submenu only

  const MenuNode* findById(std::string_view wanted) const {
    if (id == wanted) return this;
    for (const auto& child : children)
      if (const auto* found = child.findById(wanted)) return found;
    return nullptr;
  }
};

}  // namespace plyx::platform
