#pragma once
// Standard menu items the page may ask for, by name, and the About record of
// the About item.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "app/platform/menu.hpp"
#include "bridge/families/image/image.hpp"

namespace plyx::bridge::menu {

// "Copy", "SelectAll", ... ; "About" is written as an object, {"About": record or null}.
std::optional<platform::PredefinedItem> predefinedItemNamed(std::string_view name);

// The About record as the page wrote it; its icon is looked up when the item is made.
struct AboutArgument {
  platform::AboutInfo info;  // every field but the icon
  std::optional<ImageArgument> icon;
};

struct PredefinedArgument {
  platform::PredefinedItem item = platform::PredefinedItem::Separator;
  std::optional<AboutArgument> about;  // About only
};

Result<PredefinedArgument> decodePredefined(const nlohmann::json& value);

}  // namespace plyx::bridge::menu
