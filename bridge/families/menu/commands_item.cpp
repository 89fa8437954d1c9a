/*
 * Reads and changes the text and states of single menu items. A getter finds the entry and answers
 * from the model, without asking the platform. A setter reads its arguments, finds the entry,
 * checks or resolves the new value, stores it in the model, and then leaves it to
 * answerAfterChange to refresh what is on screen and answer the page.
 */
#include "bridge/arguments.hpp"
#include "bridge/families/menu/accelerator.hpp"
#include "bridge/families/menu/commands.hpp"
#include "bridge/families/menu/payload.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

// The kinds each family of operations works on; every other kind is refused.
constexpr auto textKinds = {ItemKind::Submenu, ItemKind::MenuItem, ItemKind::Check, ItemKind::Icon,
                            ItemKind::Predefined};
// Names the same kinds as usesEnabled in build.cpp, which works by exclusion; a new kind would be
// let in there but not here. The next two lists likewise match usesAccelerator and usesIcon.
constexpr auto enabledKinds = {ItemKind::Submenu, ItemKind::MenuItem, ItemKind::Check, ItemKind::Icon};
constexpr auto acceleratorKinds = {ItemKind::MenuItem, ItemKind::Check, ItemKind::Icon};
constexpr auto iconKinds = {ItemKind::Submenu, ItemKind::Icon};

struct ItemName {
  ResourceId rid;
  ItemKind kind;
};

// A bad `rid` is reported before a bad `kind`, as they are read in that order.
Result<ItemName> itemName(const CommandCall& call) {
  const auto rid = PLYX_TRY(arg<ResourceId>(call, "rid"));
  const auto kind = PLYX_TRY(arg<ItemKind>(call, "kind"));
  return ItemName{rid, kind};
}

// Reads rid, kind and then the value argument (every argument before any
// lookup), then finds the entry.
template <class T>
struct ItemArgs {
  EntryPtr entry;
  T value;
};

// `read` is a callback so that each setter can choose its argument's name and whether it may be
// absent, while the order of steps stays the same for all of them. T must be given by the caller;
// Read is deduced.
template <class T, class Read>
Result<ItemArgs<T>> itemArgs(const CommandCall& call, std::initializer_list<ItemKind> supported, Read read) {
  const auto name = PLYX_TRY(itemName(call));
  // Read before the lookup, so a malformed value is reported even when the rid is unknown too.
  T value = PLYX_TRY(Result<T>(read()));
  auto entry = PLYX_TRY(targetOf(call, name.rid, name.kind, supported));
  return ItemArgs<T>{std::move(entry), std::move(value)};
}

// The getters' form of itemArgs, with no value to read.
Result<EntryPtr> itemOnly(const CommandCall& call, std::initializer_list<ItemKind> supported) {
  const auto name = PLYX_TRY(itemName(call));
  return targetOf(call, name.rid, name.kind, supported);
}

// A "Check" item by rid alone.
Result<EntryPtr> checkItem(const CommandCall& call) {
  return lookupEntry(call.webview->resources, PLYX_TRY(arg<ResourceId>(call, "rid")), ItemKind::Check);
}

}  // namespace

void text(const CommandCall& call, MenuRegistry&) {
  auto entry = itemOnly(call, textKinds);
  if (!entry) return call.reject(entry.error());
  call.resolver.resolve((*entry)->text);
}

void setText(const CommandCall& call, MenuRegistry& registry) {
  auto args = itemArgs<std::string>(call, textKinds, [&] { return arg<std::string>(call, "text"); });
  if (!args) return call.reject(args.error());
  args->entry->text = std::move(args->value);
  // The empty braces are a successful change, so only a failed refresh can still reject the call.
  answerAfterChange(call, registry, *args->entry, {});
}

void isEnabled(const CommandCall& call, MenuRegistry&) {
  auto entry = itemOnly(call, enabledKinds);
  if (!entry) return call.reject(entry.error());
  call.resolver.resolve((*entry)->enabled);
}

// `enabled` is required here, whereas buildEntry takes a missing one as true.
void setEnabled(const CommandCall& call, MenuRegistry& registry) {
  auto args = itemArgs<bool>(call, enabledKinds, [&] { return arg<bool>(call, "enabled"); });
  if (!args) return call.reject(args.error());
  args->entry->enabled = args->value;
  answerAfterChange(call, registry, *args->entry, {});
}

void isChecked(const CommandCall& call, MenuRegistry&) {
  auto item = checkItem(call);
  if (!item) return call.reject(item.error());
  call.resolver.resolve((*item)->checked);
}

// Takes no `kind`, as only check items have this state. The value is set as given, not toggled, so
// repeating a call leaves the same state.
void setChecked(const CommandCall& call, MenuRegistry& registry) {
  auto rid = arg<ResourceId>(call, "rid");
  if (!rid) return call.reject(rid.error());
  auto checked = arg<bool>(call, "checked");
  if (!checked) return call.reject(checked.error());
  auto item = lookupEntry(call.webview->resources, *rid, ItemKind::Check);
  if (!item) return call.reject(item.error());
  (*item)->checked = *checked;
  answerAfterChange(call, registry, **item, {});
}

// Leaving the argument out removes the accelerator. An empty string is not the same: it goes to
// the parser, which refuses it for having no key.
void setAccelerator(const CommandCall& call, MenuRegistry& registry) {
  auto args = itemArgs<std::optional<std::string>>(
      call, acceleratorKinds, [&] { return optionalArg<std::string>(call, "accelerator"); });
  if (!args) return call.reject(args.error());
  std::optional<platform::Accelerator> accelerator;
  if (args->value) {
    auto parsed = parseAccelerator(*args->value);
    // Parsing ends before the entry is touched, so "Ctrl+Foo" is rejected and the old accelerator
    // stays.
    if (!parsed) return call.reject(parsed.error());
    accelerator = std::move(*parsed);
  }
  args->entry->accelerator = std::move(accelerator);
  answerAfterChange(call, registry, *args->entry, {});
}

// Follows setAccelerator: no icon argument clears the icon, and a failed resolve leaves the old
// one in place.
void setIcon(const CommandCall& call, MenuRegistry& registry) {
  auto args = itemArgs<std::optional<IconArgument>>(call, iconKinds,
                                                    [&] { return optionalArg<IconArgument>(call, "icon"); });
  if (!args) return call.reject(args.error());
  std::optional<EntryIcon> icon;
  if (args->value) {
    // Image resources are looked up in the calling web view's table, the same one the entry came
    // from.
    auto resolved = resolveIcon(*args->value, call.webview->resources);
    if (!resolved) return call.reject(resolved.error());
    icon = std::move(*resolved);
  }
  args->entry->icon = std::move(icon);
  answerAfterChange(call, registry, *args->entry, {});
}

}  // namespace plyx::bridge::menu
