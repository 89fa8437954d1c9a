#pragma once
// Menu icons: a system image named by the page, or an image (resource id or
// inline pixels).

#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "bridge/families/image/image.hpp"
#include "bridge/families/menu/model.hpp"

namespace plyx::bridge::menu {

// Whether the page may name this system image.
bool isSystemIconName(std::string_view name);

// The freedesktop icon name that comes nearest a system image; none where
// the desktop has nothing like it (the item then shows no icon).
std::optional<std::string_view> freedesktopIconName(std::string_view systemName);

// An icon as the page wrote it, before image resource ids are looked up.
using IconArgument = std::variant<SystemIcon, ImageArgument>;

inline constexpr std::string_view notAnIconText = "data did not match any variant of untagged enum Icon";

// A system image name, else any image form (an unknown name reads as a file path).
Result<IconArgument> decodeIcon(const nlohmann::json& value);

// The icon an entry keeps: image resource ids are looked up in `table`.
Result<EntryIcon> resolveIcon(const IconArgument& icon, const PageResourceTable& table);

}  // namespace plyx::bridge::menu
