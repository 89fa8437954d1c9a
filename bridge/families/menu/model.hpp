#pragma once
// The shell's model of the menus the page builds: entries with ids, texts,
// states and children, kept in the web views' resource tables and rendered
// into the platform as MenuNode trees. The model is touched on the main
// thread only, like the system menus it stands for.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "app/platform/menu.hpp"
#include "app/resource_table.hpp"

namespace plyx::bridge::menu {

// What a resource id holds, as the page names it.
enum class ItemKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

std::optional<ItemKind> itemKindNamed(std::string_view name);
std::string_view itemKindName(ItemKind kind);
// The decoder's text for a name that is not a kind.
std::string unknownItemKindText(std::string_view name);

inline constexpr std::string_view unexpectedKindText = "unexpected menu item kind";

// Bounds on what the page can build: submenus nested deeper than this are
// refused, and a menu is shown only while it comes to at most this many
// items. An entry may sit in several menus, and in one menu more than once,
// so the items shown can grow far past the entries the page made.
inline constexpr std::size_t maxMenuDepth = 32;
inline constexpr std::size_t maxShownMenuItems = 4096;

// A system image by its name ("Add", "TrashFull", ...).
struct SystemIcon {
  std::string name;
  bool operator==(const SystemIcon&) const = default;
};
using EntryIcon = std::variant<SystemIcon, platform::RgbaImage>;

// One menu, submenu or item. Menus handed to the page stay alive while a
// table or another menu holds them; closing a resource id does not take the
// entry out of the menus it is in.
class MenuEntry final : public PageResource {
 public:
  MenuEntry(ItemKind kind, std::string id) : kind(kind), id(std::move(id)) {}

  const ItemKind kind;
  const std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<EntryIcon> icon;
  platform::PredefinedItem predefined = platform::PredefinedItem::Separator;
  std::optional<platform::AboutInfo> about;
  std::vector<std::shared_ptr<MenuEntry>> children;  // Menu and Submenu only

  bool holdsItems() const { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }
  // True when `other` is this entry or sits anywhere below it. Each entry
  // below is looked at once, however often it appears.
  bool contains(const MenuEntry& other) const;
  // The levels of this entry and the submenus below it (1 for an item).
  std::size_t height() const;
};

using EntryPtr = std::shared_ptr<MenuEntry>;

// A fresh item id for an entry the page gave none; unique in the process.
std::string newItemId();

// Puts `child` into `parent` at `position` (the end when none). Refused when
// the child is a top-level menu, when it would end up inside itself, when it
// would nest submenus deeper than maxMenuDepth, or when the position lies
// beyond the end.
Result<void> insertChild(MenuEntry& parent, EntryPtr child, std::optional<std::size_t> position);

// The platform's value tree of an entry and everything below it; refused when
// it is deeper than maxMenuDepth or would show more than maxShownMenuItems items.
Result<platform::MenuNode> render(const MenuEntry& entry);

// The model of a platform tree (the default menus); entries without an id get a fresh one.
EntryPtr modelOf(const platform::MenuNode& node);

// An entry in a table: the page's [resource id, item kind].
nlohmann::json itemReference(ResourceId rid, ItemKind kind);

// The entry `rid` holds in `table`, which must be of `kind`.
Result<EntryPtr> lookupEntry(const PageResourceTable& table, ResourceId rid, ItemKind kind);

}  // namespace plyx::bridge::menu
