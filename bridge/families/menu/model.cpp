/*
 * Keeps the menus a page builds as a graph of shared entries and turns them into platform trees.
 * insertChild refuses a child that would close a loop, which the recursion behind height needs in
 * order to end. render copies the graph into plain MenuNode values, so an entry held in two places
 * comes out twice, while modelOf goes the other way and makes new entries from a tree. One table
 * ties an entry's kind to its page name and its platform kind. The page is handed a resource id
 * with a kind name, and lookupEntry checks both when they come back.
 */
#include "bridge/families/menu/model.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "bridge/families/menu/icons.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

using platform::MenuNode;

struct KindEntry {
  ItemKind kind;
  std::string_view name;
  MenuNode::Kind node;
};

// A kind needs its row here to be named, parsed and rendered. The order of the rows is also the
// order in which the error text lists the names.
constexpr std::array kinds{
    KindEntry{ItemKind::Menu, "Menu", MenuNode::Kind::Menu},
    KindEntry{ItemKind::MenuItem, "MenuItem", MenuNode::Kind::Item},
    KindEntry{ItemKind::Predefined, "Predefined", MenuNode::Kind::Predefined},
    KindEntry{ItemKind::Submenu, "Submenu", MenuNode::Kind::Submenu},
    KindEntry{ItemKind::Check, "Check", MenuNode::Kind::Check},
    KindEntry{ItemKind::Icon, "Icon", MenuNode::Kind::Icon},
};

const KindEntry& entryOf(ItemKind kind) {
  for (const auto& entry : kinds)
    if (entry.kind == kind) return entry;
  // A kind without a row is treated as Menu, the first row.
  return kinds.front();
}

}  // namespace

// The match is exact and case-sensitive: "Submenu" is found, "submenu" gives none.
std::optional<ItemKind> itemKindNamed(std::string_view name) {
  for (const auto& entry : kinds)
    if (entry.name == name) return entry.kind;
  return std::nullopt;
}

std::string_view itemKindName(ItemKind kind) { return entryOf(kind).name; }

std::string unknownItemKindText(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(kinds[i].name) + "`";
  }
  return text;
}

bool MenuEntry::contains(const MenuEntry& other) const {
  // An entry may be reached by several paths, so it is marked by address when pushed and never
  // pushed twice. The explicit stack keeps the walk off the call stack.
  std::unordered_set<const MenuEntry*> seen{this};
  std::vector<const MenuEntry*> pending{this};
  while (!pending.empty()) {
    const auto* entry = pending.back();
    pending.pop_back();
    if (entry == &other) return true;
    for (const auto& child : entry->children)
      if (seen.insert(child.get()).second) pending.push_back(child.get());
  }
  return false;
}

namespace {

// Heights are remembered by address because submenus can be shared. If each of 20 menus held the
// next one twice, a walk without `known` would make about a million visits instead of 20.
std::size_t heightOf(const MenuEntry& entry, std::unordered_map<const MenuEntry*, std::size_t>& known) {
  if (const auto it = known.find(&entry); it != known.end()) return it->second;
  std::size_t below = 0;
  for (const auto& child : entry.children) below = std::max(below, heightOf(*child, known));
  return known[&entry] = below + 1;
}

}  // namespace

std::size_t MenuEntry::height() const {
  // Recursion stays shallow: no entry is ever inserted past maxMenuDepth levels.
  std::unordered_map<const MenuEntry*, std::size_t> known;
  return heightOf(*this, known);
}

std::string newItemId() {
  // fetch_add returns the value before the addition, so the first id is __shell_menu_item_0__.
  static std::atomic<std::uint64_t> counter{0};
  return "__shell_menu_item_" + std::to_string(counter.fetch_add(1)) + "__";
}

// The checks all come before the one change to `parent`, so a refused insert leaves it as it was.
// The same child may be inserted again, as nothing here looks for duplicates.
Result<void> insertChild(MenuEntry& parent, EntryPtr child, std::optional<std::size_t> position) {
  if (!parent.holdsItems()) return fail(std::string(unexpectedKindText));
  // A top-level menu is never an item of another menu.
  if (child->kind == ItemKind::Menu) return fail(std::string(unexpectedKindText));
  // A submenu inside itself would make the menu endless.
  if (child->contains(parent)) return fail("menu error: a submenu cannot be placed inside itself");
  if (child->height() + 1 > maxMenuDepth)
    return fail("menu error: submenus cannot be nested more than " + std::to_string(maxMenuDepth) + " levels deep");
  const auto at = position.value_or(parent.children.size());
  // A position equal to the size appends: with 3 items, 3 is accepted and 4 is refused.
  if (at > parent.children.size())
    return fail("menu error: position " + std::to_string(at) + " is past the end of the menu, which has " +
                std::to_string(parent.children.size()) + " items");
  parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
  return {};
}

namespace {

// One budget is passed by reference through a whole render, so siblings and nested submenus draw
// on the same count.
struct RenderBudget {
  std::size_t itemsLeft = maxShownMenuItems;
};

Result<MenuNode> renderWithin(const MenuEntry& entry, std::size_t depth, RenderBudget& budget) {
  if (depth > maxMenuDepth)
    return fail("menu error: submenus cannot be nested more than " + std::to_string(maxMenuDepth) + " levels deep");
  if (budget.itemsLeft == 0)
    return fail("menu error: a menu cannot show more than " + std::to_string(maxShownMenuItems) + " items");
  // The entry render starts from is counted too, which leaves 4095 for everything below it.
  --budget.itemsLeft;
  MenuNode node;
  node.kind = entryOf(entry.kind).node;
  node.id = entry.id;
  node.text = entry.text;
  node.enabled = entry.enabled;
  node.checked = entry.checked;
  node.accelerator = entry.accelerator;
  if (entry.icon) {
    if (const auto* system = std::get_if<SystemIcon>(&*entry.icon)) {
      if (auto name = freedesktopIconName(system->name)) node.icon = std::string(*name);
    } else {
      node.icon = std::get<platform::RgbaImage>(*entry.icon);
    }
  }
  node.predefined = entry.predefined;
  node.about = entry.about;
  // The budget caps the reservation, so a long child list does not claim memory for nodes that
  // would be refused anyway.
  node.children.reserve(std::min(entry.children.size(), budget.itemsLeft));
  for (const auto& child : entry.children) {
    auto rendered = renderWithin(*child, depth + 1, budget);
    // One refused descendant fails the whole render; a partly built tree is not returned.
    if (!rendered) return rendered;
    node.children.push_back(std::move(*rendered));
  }
  return node;
}

}  // namespace

Result<MenuNode> render(const MenuEntry& entry) {
  RenderBudget budget;
  return renderWithin(entry, 1, budget);
}

// Children are pushed directly, without insertChild's checks: each entry is newly made, so no loop
// can arise.
EntryPtr modelOf(const MenuNode& node) {
  ItemKind kind = ItemKind::MenuItem;
  for (const auto& entry : kinds)
    if (entry.node == node.kind) kind = entry.kind;
  auto entry = std::make_shared<MenuEntry>(kind, node.id.empty() ? newItemId() : node.id);
  entry->text = node.text;
  entry->enabled = node.enabled;
  entry->checked = node.checked;
  entry->accelerator = node.accelerator;
  if (node.icon) {
    // Only pixel icons are carried over. A named icon in the node is a desktop name, not the
    // system image name a SystemIcon holds.
    if (const auto* image = std::get_if<platform::RgbaImage>(&*node.icon)) entry->icon = *image;
  }
  entry->predefined = node.predefined;
  entry->about = node.about;
  for (const auto& child : node.children) entry->children.push_back(modelOf(child));
  return entry;
}

nlohmann::json itemReference(ResourceId rid, ItemKind kind) {
  return nlohmann::json::array({rid, std::string(itemKindName(kind))});
}

Result<EntryPtr> lookupEntry(const PageResourceTable& table, ResourceId rid, ItemKind kind) {
  auto entry = PLYX_TRY(table.get<MenuEntry>(rid));
  // A wrong kind gets the error text for an invalid id, not one that says what the id really
  // holds.
  if (entry->kind != kind) return fail(PageResourceTable::invalidIdText(rid));
  return entry;
}

}  // namespace plyx::bridge::menu
