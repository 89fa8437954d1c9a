/*
 * Decodes the page's choice of a predefined menu item. Plain items are written as a string and
 * matched against the platform's list, while About is written as an object that may carry a record
 * of details. That record is read key by key through optionalField, so absent and null keys stay
 * unset and an ill-typed one fails the whole decode.
 */
#include "bridge/families/menu/predefined.hpp"

#include <array>
#include <string>

#include "app/platform/predefined_items.hpp"
#include "bridge/families/menu/json_fields.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

using platform::PredefinedItem;

std::string unknownVariant(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (const auto& facts : platform::predefinedItems()) {
    // About is held back and added after the loop, so every name here can be followed by a comma
    // and the list still ends cleanly.
    if (facts.item != PredefinedItem::About) text += "`" + std::string(facts.name) + "`, ";
  }
  return text + "`About`";
}

// Text fields of the About record, in the record's order.
using TextField = std::optional<std::string> platform::AboutInfo::*;
struct AboutTextKey {
  std::string_view key;
  TextField field;
};
constexpr std::array aboutTextKeys{
    AboutTextKey{"name", &platform::AboutInfo::name},
    AboutTextKey{"version", &platform::AboutInfo::version},
    AboutTextKey{"shortVersion", &platform::AboutInfo::shortVersion},
    AboutTextKey{"comments", &platform::AboutInfo::comments},
    AboutTextKey{"copyright", &platform::AboutInfo::copyright},
    AboutTextKey{"license", &platform::AboutInfo::license},
    AboutTextKey{"website", &platform::AboutInfo::website},
    AboutTextKey{"websiteLabel", &platform::AboutInfo::websiteLabel},
    AboutTextKey{"credits", &platform::AboutInfo::credits},
};

Result<AboutArgument> decodeAbout(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: " + describeJsonValue(value) + ", expected struct AboutMetadata");
  AboutArgument about;
  // Each row pairs a JSON key with the member it fills, so a new optional text needs only a row in
  // the table.
  for (const auto& [key, field] : aboutTextKeys) {
    about.info.*field = PLYX_TRY(optionalField<std::string>(value, key));
  }
  // Read apart from the table because it is a list of strings; when it is not given, the record
  // keeps its default authors.
  if (auto authors = PLYX_TRY(optionalField<std::vector<std::string>>(value, "authors")))
    about.info.authors = std::move(*authors);
  // Kept beside `info` rather than in it, since it is still the image as the page wrote it.
  about.icon = PLYX_TRY(optionalField<ImageArgument>(value, "icon"));
  return about;
}

}  // namespace

std::optional<PredefinedItem> predefinedItemNamed(std::string_view name) {
  // About is skipped because it is accepted only in object form; the bare string "About" is
  // refused.
  for (const auto& facts : platform::predefinedItems())
    if (facts.name == name && facts.item != PredefinedItem::About) return facts.item;
  return std::nullopt;
}

Result<PredefinedArgument> decodePredefined(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    auto item = predefinedItemNamed(name);
    if (!item) return fail(unknownVariant(name));
    return PredefinedArgument{*item, std::nullopt};
  }
  if (value.is_object() && value.size() == 1 && value.contains("About")) {
    PredefinedArgument about{PredefinedItem::About, std::nullopt};
    const auto& record = value.at("About");
    // {"About": null} leaves the record unset, while {"About": {}} yields a record with no texts
    // in it.
    if (record.is_null()) return about;
    about.about = PLYX_TRY(decodeAbout(record));
    return about;
  }
  // Any other object with one key is reported by that key as an unknown variant; objects with no
  // key or several fall through to the type error.
  if (value.is_object() && value.size() == 1) return fail(unknownVariant(value.begin().key()));
  return fail("invalid type: " + describeJsonValue(value) + ", expected enum PredefinedMenuItem");
}

}  // namespace plyx::bridge::menu
