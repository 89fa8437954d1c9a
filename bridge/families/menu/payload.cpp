/*
 * Decodes the JSON a page writes about menus into ItemDescription values, without looking up any
 * resource. The options of `new` are read strictly, so the first ill-typed key is reported. An
 * item entry is instead tried against a list of shapes, and a shape that fails just gives way to
 * the next. Both ways go through readKeys, which finds the reader for a key in one table. The
 * reader for "items" leads back to decodeItemEntry for each element, so nested submenus are
 * decoded by recursion.
 */
#include "bridge/families/menu/payload.hpp"

#include <array>
#include <functional>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/families/menu/json_fields.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

using Field = Result<void> (*)(const nlohmann::json& value, ItemDescription& into);

// The member is a template argument, so each instance is a plain function that fits Field and can
// sit in the constexpr table.
template <class T, std::optional<T> ItemDescription::*member>
Result<void> typed(const nlohmann::json& value, ItemDescription& into) {
  into.*member = PLYX_TRY(JsonDecoder<T>::decode(value));
  return {};
}

// Has its own reader because the string must be parsed as a channel reference, which the decoder
// for T in `typed` would not do.
Result<void> handlerField(const nlohmann::json& value, ItemDescription& into) {
  if (!value.is_string()) return fail("invalid type: " + describeJsonValue(value) + ", expected a string");
  into.handler = PLYX_TRY(parseChannelReference(value.get_ref<const std::string&>()));
  return {};
}

struct FieldKey {
  std::string_view key;
  Field read;
};

constexpr std::array fieldKeys{
    FieldKey{"id", typed<std::string, &ItemDescription::id>},
    FieldKey{"text", typed<std::string, &ItemDescription::text>},
    FieldKey{"enabled", typed<bool, &ItemDescription::enabled>},
    FieldKey{"checked", typed<bool, &ItemDescription::checked>},
    FieldKey{"accelerator", typed<std::string, &ItemDescription::accelerator>},
    FieldKey{"item", typed<PredefinedArgument, &ItemDescription::item>},
    FieldKey{"icon", typed<IconArgument, &ItemDescription::icon>},
    FieldKey{"items", typed<std::vector<ItemEntryArgument>, &ItemDescription::items>},
    FieldKey{"handler", handlerField},
};

// readKeys calls the result without testing it, so a key listed in a shape or in decodeNewOptions
// must also have a row in fieldKeys.
Field fieldReader(std::string_view key) {
  for (const auto& field : fieldKeys)
    if (field.key == key) return field.read;
  return nullptr;
}

// Reads the listed keys of an object; null counts as absent. Keys not listed are ignored.
Result<void> readKeys(const nlohmann::json& object, const std::vector<std::string_view>& keys,
                      ItemDescription& into) {
  for (const auto key : keys) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    // Stops at the first bad key. Fields read before it stay set in `into`, so callers drop the
    // description on failure.
    if (auto read = fieldReader(key)(*it, into); !read) return read;
  }
  return {};
}

struct PayloadShape {
  ItemKind kind;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
};

// The order in which an item object is tried: the first shape whose required
// keys are present and whose keys are all well-typed is taken.
const std::array<PayloadShape, 5>& payloadShapes() {
  // MenuItem asks only for text, which Check, Icon and Submenu also require, so it must stay last
  // or it would take their objects. Predefined comes first, so an object with a valid "item" is
  // taken as predefined whatever other keys it has.
  static const std::array<PayloadShape, 5> shapes{{
      {ItemKind::Predefined, {"item"}, {"text"}},
      {ItemKind::Check, {"text", "checked"}, {"handler", "id", "enabled", "accelerator"}},
      {ItemKind::Icon, {"text", "icon"}, {"handler", "id", "enabled", "accelerator"}},
      {ItemKind::Submenu, {"text", "items"}, {"id", "enabled", "icon"}},
      {ItemKind::MenuItem, {"text"}, {"handler", "id", "enabled", "accelerator"}},
  }};
  return shapes;
}

// An ill-typed key means "does not fit", not an error. For example, {"text": "Wrap", "checked":
// "yes"} fails Check on the string, lacks the icon and items of the next two shapes, and ends as a
// MenuItem with "checked" ignored.
std::optional<ItemPayload> fit(const nlohmann::json& object, const PayloadShape& shape) {
  ItemPayload payload{shape.kind, {}};
  // Tested separately because readKeys skips absent and null keys without complaint.
  for (const auto key : shape.required) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
  }
  if (!readKeys(object, shape.required, payload.fields)) return std::nullopt;
  if (!readKeys(object, shape.optional, payload.fields)) return std::nullopt;
  return payload;
}

}  // namespace

Result<ItemReferenceArgument> decodeItemReference(const nlohmann::json& value) {
  const auto bad = [&] {
    return fail("invalid type: " + describeJsonValue(value) + ", expected an item reference [resource id, item kind]");
  };
  // The length is checked first, so both elements exist when they are read below.
  if (!value.is_array() || value.size() != 2) return bad();
  const auto rid = PLYX_TRY(JsonDecoder<ResourceId>::decode(value[0]));
  const auto kind = PLYX_TRY(JsonDecoder<ItemKind>::decode(value[1]));
  return ItemReferenceArgument{rid, kind};
}

Result<ItemEntryArgument> decodeItemEntry(const nlohmann::json& value) {
  if (value.is_array()) {
    if (auto reference = decodeItemReference(value)) return ItemEntryArgument{*reference};
  } else if (value.is_object()) {
    for (const auto& shape : payloadShapes())
      if (auto payload = fit(value, shape)) return ItemEntryArgument{std::move(*payload)};
  }
  // The reasons for each failed attempt are dropped; the page gets this one text for a bad
  // reference, an object that fits no shape, or any other JSON type.
  return fail(std::string(notAnItemEntryText));
}

Result<ItemDescription> decodeNewOptions(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: " + describeJsonValue(value) + ", expected struct NewOptions");
  // "handler" is not listed, so it is ignored here like any unknown key, although item payloads
  // accept it.
  static const std::vector<std::string_view> keys{"id",          "text", "enabled", "checked",
                                                  "accelerator", "item", "icon",    "items"};
  ItemDescription options;
  PLYX_TRY(readKeys(value, keys, options));
  return options;
}

}  // namespace plyx::bridge::menu

namespace plyx::bridge {

Result<menu::ItemKind> JsonDecoder<menu::ItemKind>::decode(const nlohmann::json& value) {
  if (!value.is_string()) return fail("invalid type: " + describeJsonValue(value) + ", expected enum ItemKind");
  const auto& name = value.get_ref<const std::string&>();
  auto kind = menu::itemKindNamed(name);
  // A string that names no kind gets the list of valid names, while a value of another type has
  // been refused above with a type error.
  if (!kind) return fail(menu::unknownItemKindText(name));
  return *kind;
}

Result<std::vector<menu::ItemEntryArgument>> JsonDecoder<std::vector<menu::ItemEntryArgument>>::decode(
    const nlohmann::json& value) {
  if (!value.is_array()) return fail("invalid type: " + describeJsonValue(value) + ", expected a sequence");
  std::vector<menu::ItemEntryArgument> entries;
  entries.reserve(value.size());
  for (const auto& element : value) {
    // One bad element fails the whole list. An empty array decodes to an empty list, which stays
    // distinct from an absent "items".
    entries.push_back(PLYX_TRY(menu::decodeItemEntry(element)));
  }
  return entries;
}

}  // namespace plyx::bridge
