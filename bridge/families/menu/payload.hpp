#pragma once
// What the page writes to describe menus: the options of `new`, the item
// entries of `items` arguments (an existing item's reference or a new item's
// payload) and item references. Decoding is pure; the entries are made from
// these descriptions by menu_build.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "bridge/arguments.hpp"
#include "bridge/call.hpp"
#include "bridge/families/menu/icons.hpp"
#include "bridge/families/menu/model.hpp"
#include "bridge/families/menu/predefined.hpp"

namespace plyx::bridge::menu {

struct ItemEntryArgument;

// The keys a new menu or item may be given; which of them a kind uses is the builder's concern.
struct ItemDescription {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<PredefinedArgument> item;
  std::optional<IconArgument> icon;
  std::optional<std::vector<ItemEntryArgument>> items;
  std::optional<CallbackId> handler;  // the channel that hears the item's clicks
};

// [resource id, item kind].
struct ItemReferenceArgument {
  ResourceId rid = 0;
  ItemKind kind = ItemKind::MenuItem;
};

// A new item: the kind of the first payload the object fitted, and its keys.
struct ItemPayload {
  ItemKind kind = ItemKind::MenuItem;
  ItemDescription fields;
};

struct ItemEntryArgument {
  std::variant<ItemReferenceArgument, ItemPayload> value;
};

inline constexpr std::string_view notAnItemEntryText =
    "data did not match any variant of untagged enum MenuItemPayloadKind";

// An object tried against the payloads in order: predefined, check, icon,
// submenu, plain item; an array is an item reference.
Result<ItemEntryArgument> decodeItemEntry(const nlohmann::json& value);
// The `options` of `new`: every key optional, every key given must be well-typed.
Result<ItemDescription> decodeNewOptions(const nlohmann::json& value);
Result<ItemReferenceArgument> decodeItemReference(const nlohmann::json& value);

}  // namespace plyx::bridge::menu

namespace plyx::bridge {

template <>
struct JsonDecoder<menu::ItemKind> {
  static Result<menu::ItemKind> decode(const nlohmann::json& value);
};
template <>
struct JsonDecoder<menu::ItemDescription> {
  static Result<menu::ItemDescription> decode(const nlohmann::json& value) { return menu::decodeNewOptions(value); }
};
template <>
struct JsonDecoder<menu::ItemEntryArgument> {
  static Result<menu::ItemEntryArgument> decode(const nlohmann::json& value) { return menu::decodeItemEntry(value); }
};
template <>
struct JsonDecoder<menu::ItemReferenceArgument> {
  static Result<menu::ItemReferenceArgument> decode(const nlohmann::json& value) {
    return menu::decodeItemReference(value);
  }
};
template <>
struct JsonDecoder<std::vector<menu::ItemEntryArgument>> {
  static Result<std::vector<menu::ItemEntryArgument>> decode(const nlohmann::json& value);
};
template <>
struct JsonDecoder<menu::IconArgument> {
  static Result<menu::IconArgument> decode(const nlohmann::json& value) { return menu::decodeIcon(value); }
};
template <>
struct JsonDecoder<menu::PredefinedArgument> {
  static Result<menu::PredefinedArgument> decode(const nlohmann::json& value) {
    return menu::decodePredefined(value);
  }
};

}  // namespace plyx::bridge
