#pragma once
// Making menu entries from what the page described, for one call: resource
// ids are looked up in the calling web view's table and item channels are
// bound to the calling web view.

#include <optional>
#include <vector>
#include <string>
#include <utility>

#include "bridge/family.hpp"
#include "bridge/families/menu/payload.hpp"
#include "bridge/families/menu/registry.hpp"

namespace plyx::bridge::menu {

// A channel to keep under an item id once the item it belongs to is made.
using ItemChannel = std::pair<std::string, PageChannel>;

struct BuildContext {
  const CommandCall& call;
  MenuRegistry& registry;
  // Where the channels of the items being made wait; none: they are kept at
  // once. A call that fails leaves no channel of its items behind.
  std::vector<ItemChannel>* pending = nullptr;

  void keep(std::vector<ItemChannel> channels) const;
};

// A new entry of `kind` from the keys that kind uses; its items are made and
// added in order.
Result<EntryPtr> buildEntry(ItemKind kind, const ItemDescription& description, const BuildContext& context);

// The entry an item entry names: an existing one from the table, or a new one
// whose channel (if given) joins the context's pending channels.
Result<EntryPtr> entryFor(const ItemEntryArgument& argument, const BuildContext& context);

// Makes or finds every entry, then puts them into `parent` from `position` on
// (the end when none), in order.
Result<void> addEntries(MenuEntry& parent, const std::vector<ItemEntryArgument>& entries,
                        std::optional<std::size_t> position, const BuildContext& context);

}  // namespace plyx::bridge::menu
