/*
 * Keeps the facts about the predefined items in one constant table and answers from it: the whole
 * table, one row, or a shortcut built from a row. The shortcut lookup goes through the row lookup,
 * so a change to a row's keys reaches its callers with no second edit.
 */
#include "app/platform/predefined_items.hpp"

#include <array>

namespace plyx::platform {
namespace {

using enum PredefinedItem;

// Rows are filled by position, so their values must follow the field order of PredefinedItemFacts.
// Texts with namesApp end in a space because the application's name is appended. Separator stays
// first, as the row lookup falls back to the front row.
constexpr std::array<PredefinedItemFacts, 18> table{{
    // item, name, text, namesApp, controlKey, shift, plainKey, shownHere
    {Separator, "Separator", "", false, "", false, "", true},
    {Copy, "Copy", "&Copy", false, "C", false, "", true},
    {Cut, "Cut", "Cu&t", false, "X", false, "", true},
    {Paste, "Paste", "&Paste", false, "V", false, "", true},
    {SelectAll, "SelectAll", "Select &All", false, "A", false, "", true},
    {Undo, "Undo", "Undo", false, "Z", false, "", true},
    {Redo, "Redo", "Redo", false, "Z", true, "", true},
    {Minimize, "Minimize", "&Minimize", false, "M", false, "", true},
    {Maximize, "Maximize", "Zoom", false, "", false, "", true},
    {Fullscreen, "Fullscreen", "Toggle Full Screen", false, "", false, "F11", true},
    {Hide, "Hide", "Hide ", true, "", false, "", false},
    {HideOthers, "HideOthers", "Hide Others", false, "", false, "", false},
    {ShowAll, "ShowAll", "Show All", false, "", false, "", false},
    {CloseWindow, "CloseWindow", "C&lose Window", false, "W", false, "", true},
    {Quit, "Quit", "Quit ", true, "Q", false, "", true},
    {Services, "Services", "Services", false, "", false, "", false},
    {BringAllToFront, "BringAllToFront", "Bring All to Front", false, "", false, "", true},
    {About, "About", "About ", true, "", false, "", true},
}};

}  // namespace

std::span<const PredefinedItemFacts> predefinedItems() { return table; }

const PredefinedItemFacts& predefinedItemFacts(PredefinedItem item) {
  for (const auto& facts : table)
    if (facts.item == item) return facts;
  // A value without a row gets Separator's, so the reference is valid and carries no shortcut.
  return table.front();
}

std::optional<Accelerator> defaultAccelerator(PredefinedItem item) {
  const auto& facts = predefinedItemFacts(item);
  // The Control key is tried first. Redo's "Z" with shift gives Control+Shift+Z; Fullscreen has no
  // controlKey and falls through to plain F11.
  if (!facts.controlKey.empty())
    return Accelerator{.control = true, .shift = facts.shift, .key = std::string(facts.controlKey)};
  if (!facts.plainKey.empty()) return Accelerator{.key = std::string(facts.plainKey)};
  return std::nullopt;
}

}  // namespace plyx::platform
