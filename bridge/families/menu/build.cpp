/*
 * Builds menu entries from the page's descriptions and puts them into a parent entry. buildEntry
 * and addEntries call each other through entryFor, so a description may nest to any depth. Item
 * channels travel the other way: each level collects its own in a local list and passes them up
 * through BuildContext::keep once the entry is in place, and only a context without a pending list
 * writes them to the registry.
 */
#include "bridge/families/menu/build.hpp"

#include "app/app_menu.hpp"
#include "bridge/families/menu/accelerator.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

// These three tests decide which described fields buildEntry reads; a field the kind doesn't use
// is ignored, not refused.
bool usesEnabled(ItemKind kind) { return kind != ItemKind::Menu && kind != ItemKind::Predefined; }
bool usesAccelerator(ItemKind kind) {
  return kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;
}
bool usesIcon(ItemKind kind) { return kind == ItemKind::Submenu || kind == ItemKind::Icon; }

Result<void> makePredefined(MenuEntry& entry, const ItemDescription& description, const BuildContext& context) {
  if (!description.item) return fail("a predefined menu item needs the `item` option");
  entry.predefined = description.item->item;
  // Without a text from the page, the label is made from the predefined kind and the package name.
  entry.text = description.text.value_or(
      predefinedItemText(entry.predefined, context.call.shell.settings().package.name));
  if (const auto& about = description.item->about) {
    entry.about = about->info;
    if (about->icon) {
      // The about data has to be stored first, since the icon is written into it.
      entry.about->icon = PLYX_TRY(resolveImage(*about->icon, context.call.webview->resources));
    }
  }
  return {};
}

}  // namespace

Result<EntryPtr> buildEntry(ItemKind kind, const ItemDescription& description, const BuildContext& context) {
  // A predefined item's id is always the shell's own.
  const bool pageNamesIt = kind != ItemKind::Predefined && description.id;
  // A page that gives no id gets a fresh one, so channels can be filed under an id in either case.
  auto entry = std::make_shared<MenuEntry>(kind, pageNamesIt ? *description.id : newItemId());
  if (kind == ItemKind::Predefined) {
    PLYX_TRY(makePredefined(*entry, description, context));
    return entry;
  }
  if (kind != ItemKind::Menu) entry->text = description.text.value_or("");
  if (usesEnabled(kind)) entry->enabled = description.enabled.value_or(true);
  if (kind == ItemKind::Check) entry->checked = description.checked.value_or(false);
  if (usesAccelerator(kind) && description.accelerator) {
    entry->accelerator = PLYX_TRY(parseAccelerator(*description.accelerator));
  }
  if (usesIcon(kind) && description.icon) {
    entry->icon = PLYX_TRY(resolveIcon(*description.icon, context.call.webview->resources));
  }
  // Appends the items in order. A failure in any of them fails this entry too, and its channels
  // are dropped with it.
  if (entry->holdsItems() && description.items)
    PLYX_TRY(addEntries(*entry, *description.items, std::nullopt, context));
  return entry;
}

Result<EntryPtr> entryFor(const ItemEntryArgument& argument, const BuildContext& context) {
  // An existing entry is found by id and kind together, and no channel is made for it here.
  if (const auto* reference = std::get_if<ItemReferenceArgument>(&argument.value))
    return lookupEntry(context.call.webview->resources, reference->rid, reference->kind);
  const auto& payload = std::get<ItemPayload>(argument.value);
  auto entry = buildEntry(payload.kind, payload.fields, context);
  // The handler is bound only when the entry was made and the context has a pending list to hold
  // the channel.
  if (entry && payload.fields.handler && context.pending)
    context.pending->emplace_back((*entry)->id,
                                  PageChannel(context.call.shell, context.call.webview, *payload.fields.handler));
  return entry;
}

// With a pending list the channels move one level up and still wait; without one they are
// registered at once.
void BuildContext::keep(std::vector<ItemChannel> channels) const {
  if (pending) {
    for (auto& channel : channels) pending->push_back(std::move(channel));
    return;
  }
  for (auto& [id, channel] : channels) registry.setChannel(id, std::move(channel));
}

Result<void> addEntries(MenuEntry& parent, const std::vector<ItemEntryArgument>& entries,
                        std::optional<std::size_t> position, const BuildContext& context) {
  for (const auto& argument : entries) {
    // The channels of this entry (and of its items) count once it is in place.
    std::vector<ItemChannel> channels;
    // The inner context has its own list, so if making or inserting this entry fails, its channels
    // go away with the list.
    auto entry = PLYX_TRY(entryFor(argument, BuildContext{context.call, context.registry, &channels}));
    PLYX_TRY(insertChild(parent, std::move(entry), position));
    context.keep(std::move(channels));
    // Keeps the given order: from position 2, three entries go in at 2, 3 and 4. Entries placed
    // before a failure stay in the parent.
    if (position) ++*position;
  }
  return {};
}

}  // namespace plyx::bridge::menu
