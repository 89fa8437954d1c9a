#pragma once
// The menu family's commands, one function each, grouped by what they work
// on. Every command runs on the main thread, where the menu model lives.

#include <initializer_list>

#include "bridge/family.hpp"
#include "bridge/families/menu/registry.hpp"

namespace plyx::bridge::menu {

// The entry `rid` holds, when `kind` is one the command works on and the table holds an entry of that kind.
Result<EntryPtr> targetOf(const CommandCall& call, ResourceId rid, ItemKind kind,
                          std::initializer_list<ItemKind> supported);
// Adds the entry to the calling web view's table: [resource id, item kind].
nlohmann::json referenceTo(const CommandCall& call, const EntryPtr& entry);
// Shows a change to an installed menu, then answers null (or the failure).
void answerAfterChange(const CommandCall& call, const MenuRegistry& registry, const MenuEntry& changed,
                       const Result<void>& change);

// menu_commands_tree.cpp: a menu's items.
void get(const CommandCall& call, MenuRegistry& registry);
void items(const CommandCall& call, MenuRegistry& registry);
void append(const CommandCall& call, MenuRegistry& registry);
void prepend(const CommandCall& call, MenuRegistry& registry);
void insert(const CommandCall& call, MenuRegistry& registry);
void remove(const CommandCall& call, MenuRegistry& registry);
void removeAt(const CommandCall& call, MenuRegistry& registry);

// menu_commands_item.cpp: one item's text and states.
void text(const CommandCall& call, MenuRegistry& registry);
void setText(const CommandCall& call, MenuRegistry& registry);
void isEnabled(const CommandCall& call, MenuRegistry& registry);
void setEnabled(const CommandCall& call, MenuRegistry& registry);
void isChecked(const CommandCall& call, MenuRegistry& registry);
void setChecked(const CommandCall& call, MenuRegistry& registry);
void setAccelerator(const CommandCall& call, MenuRegistry& registry);
void setIcon(const CommandCall& call, MenuRegistry& registry);

// menu_commands_install.cpp: making menus and showing them.
void newEntry(const CommandCall& call, MenuRegistry& registry);
void createDefault(const CommandCall& call, MenuRegistry& registry);
void setAsAppMenu(const CommandCall& call, MenuRegistry& registry);
void setAsWindowMenu(const CommandCall& call, MenuRegistry& registry);
void setAsHelpMenuForApp(const CommandCall& call, MenuRegistry& registry);
void setAsWindowsMenuForApp(const CommandCall& call, MenuRegistry& registry);
void popup(const CommandCall& call, MenuRegistry& registry);

}  // namespace plyx::bridge::menu
