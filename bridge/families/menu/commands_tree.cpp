/*
 * Lists, finds, adds and removes the items of a menu or submenu, and holds the helpers the other
 * command groups share. Commands work on the model's list of children; those that change it then
 * have the registry refresh what is shown. Items handed back to the page are first put into its
 * web view's table, so that later commands can name them by resource id and kind.
 */
#include <algorithm>

#include "bridge/arguments.hpp"
#include "bridge/families/menu/build.hpp"
#include "bridge/families/menu/commands.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {

Result<EntryPtr> targetOf(const CommandCall& call, ResourceId rid, ItemKind kind,
                          std::initializer_list<ItemKind> supported) {
  // The kind is checked before the table is touched, so an unsupported kind gets the same error
  // whatever the rid holds.
  if (std::find(supported.begin(), supported.end(), kind) == supported.end())
    return fail(std::string(unexpectedKindText));
  return lookupEntry(call.webview->resources, rid, kind);
}

// Calls add each time it is used, so get, items and removeAt all put the entries they answer with
// into the table.
nlohmann::json referenceTo(const CommandCall& call, const EntryPtr& entry) {
  return itemReference(call.webview->resources.add(entry), entry->kind);
}

void answerAfterChange(const CommandCall& call, const MenuRegistry& registry, const MenuEntry& changed,
                       const Result<void>& change) {
  // Shown even after a failure part way, so the screen matches the model.
  auto shown = registry.refresh(call.shell, changed);
  // The failed change is reported first; a refresh error is told only when the change itself went
  // well.
  if (!change) return call.reject(change.error());
  if (!shown) return call.reject(shown.error());
  call.resolver.resolve(nullptr);
}

namespace {

// The two kinds that hold items, and so the only ones these commands accept as `kind`.
constexpr auto containers = {ItemKind::Menu, ItemKind::Submenu};

struct ContainerArgs {
  ResourceId rid;
  ItemKind kind;
};

Result<ContainerArgs> containerArgs(const CommandCall& call) {
  const auto rid = PLYX_TRY(arg<ResourceId>(call, "rid"));
  const auto kind = PLYX_TRY(arg<ItemKind>(call, "kind"));
  return ContainerArgs{rid, kind};
}

// Reads rid, kind and items, then adds the items at `position` (none: the end).
void addItems(const CommandCall& call, MenuRegistry& registry, bool readPosition, bool atFront) {
  auto args = containerArgs(call);
  if (!args) return call.reject(args.error());
  auto entries = arg<std::vector<ItemEntryArgument>>(call, "items");
  if (!entries) return call.reject(entries.error());
  std::optional<std::size_t> position;
  // addEntries moves the position on after each item, so prepending A and B to a menu holding C
  // gives A, B, C.
  if (atFront) position = 0;
  if (readPosition) {
    auto at = arg<std::size_t>(call, "position");
    if (!at) return call.reject(at.error());
    position = *at;
  }
  auto menu = targetOf(call, args->rid, args->kind, containers);
  if (!menu) return call.reject(menu.error());
  // No pending list here, so the channels of each item are registered as soon as it is in place.
  // Items added before a failure stay, which is why the result goes to answerAfterChange instead
  // of being rejected at once.
  const auto added = addEntries(**menu, *entries, position, BuildContext{call, registry});
  answerAfterChange(call, registry, **menu, added);
}

}  // namespace

void get(const CommandCall& call, MenuRegistry&) {
  auto args = containerArgs(call);
  if (!args) return call.reject(args.error());
  auto id = arg<std::string>(call, "id");
  if (!id) return call.reject(id.error());
  auto menu = targetOf(call, args->rid, args->kind, containers);
  if (!menu) return call.reject(menu.error());
  // Direct children only: items of nested submenus are not searched.
  for (const auto& child : (*menu)->children)
    if (child->id == *id) return call.resolver.resolve(referenceTo(call, child));
  // Not finding the id is an ordinary answer, null, and not an error. With equal ids the first
  // child wins.
  call.resolver.resolve(nullptr);
}

// The answer keeps the menu's order and is an empty array for a menu without items.
void items(const CommandCall& call, MenuRegistry&) {
  auto args = containerArgs(call);
  if (!args) return call.reject(args.error());
  auto menu = targetOf(call, args->rid, args->kind, containers);
  if (!menu) return call.reject(menu.error());
  auto answer = nlohmann::json::array();
  for (const auto& child : (*menu)->children) answer.push_back(referenceTo(call, child));
  call.resolver.resolve(answer);
}

// The flags are readPosition and atFront; with both false the position stays empty, which means
// the end.
void append(const CommandCall& call, MenuRegistry& registry) { addItems(call, registry, false, false); }
void prepend(const CommandCall& call, MenuRegistry& registry) { addItems(call, registry, false, true); }
void insert(const CommandCall& call, MenuRegistry& registry) { addItems(call, registry, true, false); }

void remove(const CommandCall& call, MenuRegistry& registry) {
  auto args = containerArgs(call);
  if (!args) return call.reject(args.error());
  auto reference = arg<ItemReferenceArgument>(call, "item");
  if (!reference) return call.reject(reference.error());
  auto menu = targetOf(call, args->rid, args->kind, containers);
  if (!menu) return call.reject(menu.error());
  auto item = lookupEntry(call.webview->resources, reference->rid, reference->kind);
  if (!item) return call.reject(item.error());
  auto& children = (*menu)->children;
  // Compares pointers, not ids, so another child with an equal id is not taken by mistake. If the
  // same entry is in the menu twice, only the first place is cleared.
  const auto it = std::find(children.begin(), children.end(), *item);
  if (it == children.end()) return call.reject(Error{"menu error: the item is not a child of this menu"});
  children.erase(it);
  answerAfterChange(call, registry, **menu, {});
}

void removeAt(const CommandCall& call, MenuRegistry& registry) {
  auto args = containerArgs(call);
  if (!args) return call.reject(args.error());
  auto position = arg<std::size_t>(call, "position");
  if (!position) return call.reject(position.error());
  auto menu = targetOf(call, args->rid, args->kind, containers);
  if (!menu) return call.reject(menu.error());
  auto& children = (*menu)->children;
  // A position at or past the end changes nothing: with three children, 3 answers null and no
  // refresh is made.
  if (*position >= children.size()) return call.resolver.resolve(nullptr);
  // Must be a copy of the pointer, not a reference into the list, because the erase below would
  // leave a reference naming another child or none.
  const auto removed = children[*position];
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(*position));
  // Doesn't use answerAfterChange, since that answers null and the page is to get the removed
  // item.
  if (auto shown = registry.refresh(call.shell, **menu); !shown) return call.reject(shown.error());
  call.resolver.resolve(referenceTo(call, removed));
}

}  // namespace plyx::bridge::menu
