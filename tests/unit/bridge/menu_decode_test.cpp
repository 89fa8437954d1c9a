// What the page writes to describe menus and images: item entries tried in
// their fixed order, item references, icons, predefined items, the image
// argument's four forms and popup positions.

#include <gtest/gtest.h>

#include "bridge/families/image/image.hpp"
#include "bridge/families/menu/payload.hpp"
#include "bridge/families/menu/position.hpp"

namespace plyx::bridge::menu {
namespace {

using nlohmann::json;

// The kind an object becomes, or none when it fits no payload.
struct EntryCase {
  // Printed with a failed check, so the broken row can be told from the others.
  const char* name;
  json entry;
  // `std::nullopt` means that decoding must fail, not that the kind is left unchecked.
  std::optional<ItemKind> kind;
};

// Many rows carry keys that suit more than one shape, which pins the order predefined, check,
// icon, submenu, plain item. Changing that order in the decoder changes what a page gets for the
// same object.
TEST(ItemEntry, ObjectsAreTriedInOrder) {
  // Worked row: {"item": "Nope", "text": "x"} is no known predefined item, has no `checked`,
  // `icon` or `items`, and so ends as a plain item. A bad `checked` or `icon` falls through the
  // same way, because the plain item ignores those keys. A bad `handler` or `enabled` has no such
  // way out: the plain item reads them too, so no shape is left.
  const EntryCase cases[] = {
      {"predefined", {{"item", "Copy"}}, ItemKind::Predefined},
      {"predefined wins over everything", {{"item", "Copy"}, {"text", "x"}, {"checked", true}}, ItemKind::Predefined},
      {"text and checked is a check item", {{"text", "x"}, {"checked", false}, {"items", json::array()}},
       ItemKind::Check},
      {"text and icon", {{"text", "x"}, {"icon", "Add"}, {"items", json::array()}}, ItemKind::Icon},
      {"text and items is a submenu", {{"text", "x"}, {"items", json::array()}, {"accelerator", "K"}},
       ItemKind::Submenu},
      {"text alone", {{"text", "x"}}, ItemKind::MenuItem},
      {"unlisted keys are ignored", {{"text", "x"}, {"colour", "red"}}, ItemKind::MenuItem},
      {"null counts as absent", {{"text", "x"}, {"checked", nullptr}, {"id", nullptr}}, ItemKind::MenuItem},
      {"a bad predefined item falls through", {{"item", "Nope"}, {"text", "x"}}, ItemKind::MenuItem},
      {"a bad checked falls through", {{"text", "x"}, {"checked", "yes"}}, ItemKind::MenuItem},
      {"a bad icon falls through", {{"text", "x"}, {"icon", true}}, ItemKind::MenuItem},
      {"a submenu with a bad entry falls through", {{"text", "x"}, {"items", json::array({true})}},
       ItemKind::MenuItem},
      {"a bad handler fails the item", {{"text", "x"}, {"handler", "channel 7"}}, std::nullopt},
      {"a mistyped optional key fails each shape", {{"text", "x"}, {"enabled", "no"}}, std::nullopt},
      {"no text", {{"id", "x"}}, std::nullopt},
      {"text of the wrong type", {{"text", 5}}, std::nullopt},
      {"empty object", json::object(), std::nullopt},
      {"a string", "x", std::nullopt},
      {"a number", 5, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"a reference of one element", json::array({5}), std::nullopt},
      {"a reference with an unknown kind", json::array({5, "Item"}), std::nullopt},
      {"a reference with a negative id", json::array({-1, "Menu"}), std::nullopt},
  };
  for (const auto& [name, entry, kind] : cases) {
    const auto decoded = decodeItemEntry(entry);
    // An assertion rather than an expectation, because the lines below read the error or the value
    // and need the matching side to be there.
    ASSERT_EQ(decoded.has_value(), kind.has_value()) << name;
    if (!kind) {
      // The message is the same for every failing row. The page learns that no shape fitted, not
      // which key was at fault.
      EXPECT_EQ(decoded.error().message, "data did not match any variant of untagged enum MenuItemPayloadKind");
      continue;
    }
    // A decoded entry is either a payload or a reference to an existing item. `get_if` gives null
    // for a reference, so a wrong alternative is reported with the row's name instead of throwing.
    const auto* payload = std::get_if<ItemPayload>(&decoded->value);
    ASSERT_TRUE(payload) << name;
    EXPECT_EQ(payload->kind, *kind) << name;
  }
}

// Shows which keys survive decoding and that each shape reads only its own.
TEST(ItemEntry, PayloadsKeepTheirKeys) {
  // `checked` decides the kind here, although text, accelerator and handler would also fit a plain
  // item.
  const auto decoded = decodeItemEntry({{"text", "Open"}, {"id", "open"}, {"enabled", false}, {"accelerator", "Ctrl+O"},
                                        {"handler", "__CHANNEL__:+42"}, {"checked", true}});
  ASSERT_TRUE(decoded);
  const auto& payload = std::get<ItemPayload>(decoded->value);
  EXPECT_EQ(payload.kind, ItemKind::Check);
  EXPECT_EQ(payload.fields.text, "Open");
  EXPECT_EQ(payload.fields.id, "open");
  EXPECT_EQ(payload.fields.enabled, false);
  EXPECT_EQ(payload.fields.checked, true);
  EXPECT_EQ(payload.fields.accelerator, "Ctrl+O");
  // The handler arrives as channel text and is kept as the number after the prefix:
  // "__CHANNEL__:+42" becomes 42, so the plus sign is accepted.
  EXPECT_EQ(payload.fields.handler, 42u);

  // A submenu payload's own keys: handler is not one of them, so it is ignored.
  const auto submenu = decodeItemEntry(
      {{"text", "More"}, {"handler", "bad"}, {"items", json::array({json::array({7, "Check"}), {{"text", "a"}}})}});
  // The same "bad" handler would fail a plain item; here the entry matches as a submenu before
  // that shape is tried.
  ASSERT_TRUE(submenu);
  const auto& more = std::get<ItemPayload>(submenu->value);
  EXPECT_EQ(more.kind, ItemKind::Submenu);
  EXPECT_FALSE(more.fields.handler);
  ASSERT_TRUE(more.fields.items);
  ASSERT_EQ(more.fields.items->size(), 2u);
  // Inside `items`, an array is read as a reference and an object as a new payload. So [7,
  // "Check"] gives rid 7 and kind Check, while {"text": "a"} is decoded as an entry of its own.
  const auto& reference = std::get<ItemReferenceArgument>((*more.fields.items)[0].value);
  EXPECT_EQ(reference.rid, 7u);
  EXPECT_EQ(reference.kind, ItemKind::Check);
}

// Each name is decoded and then written back by `itemKindName`, so the two directions must stay in
// step when a kind is added or renamed.
TEST(ItemReference, NamesTheKinds) {
  for (const auto* name : {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"}) {
    // 4294967295 is the largest unsigned 32-bit number and must still be accepted as an id.
    const auto reference = decodeItemReference(json::array({4294967295u, name}));
    ASSERT_TRUE(reference) << name;
    EXPECT_EQ(itemKindName(reference->kind), name);
  }
  // Names are case-sensitive. The message lists the kinds in a fixed order that differs from the
  // loop above, and it is compared as a whole.
  EXPECT_EQ(decodeItemReference(json::array({1, "menu"})).error().message,
            "unknown variant `menu`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
  // One more than 32 bits can hold: it is refused, not wrapped round to 0.
  EXPECT_FALSE(decodeItemReference(json::array({4294967296u, "Menu"})));
  // A reference has exactly two elements, and an object with the same two values does not stand in
  // for it.
  EXPECT_FALSE(decodeItemReference(json::array({1, "Menu", 2})));
  EXPECT_FALSE(decodeItemReference(json{{"rid", 1}, {"kind", "Menu"}}));
}

TEST(PredefinedItem, NamesAndTheAboutRecord) {
  // These items are written as bare strings. About is absent from the table because it takes an
  // object, tested further down.
  const std::pair<const char*, platform::PredefinedItem> names[] = {
      {"Separator", platform::PredefinedItem::Separator},
      {"Copy", platform::PredefinedItem::Copy},
      {"Cut", platform::PredefinedItem::Cut},
      {"Paste", platform::PredefinedItem::Paste},
      {"SelectAll", platform::PredefinedItem::SelectAll},
      {"Undo", platform::PredefinedItem::Undo},
      {"Redo", platform::PredefinedItem::Redo},
      {"Minimize", platform::PredefinedItem::Minimize},
      {"Maximize", platform::PredefinedItem::Maximize},
      {"Fullscreen", platform::PredefinedItem::Fullscreen},
      {"Hide", platform::PredefinedItem::Hide},
      {"HideOthers", platform::PredefinedItem::HideOthers},
      {"ShowAll", platform::PredefinedItem::ShowAll},
      {"CloseWindow", platform::PredefinedItem::CloseWindow},
      {"Quit", platform::PredefinedItem::Quit},
      {"Services", platform::PredefinedItem::Services},
      {"BringAllToFront", platform::PredefinedItem::BringAllToFront},
  };
  for (const auto& [name, item] : names) {
    const auto decoded = decodePredefined(name);
    ASSERT_TRUE(decoded) << name;
    EXPECT_EQ(decoded->item, item) << name;
    EXPECT_FALSE(decoded->about);
  }

  // The braces build the object {"About": null}. A null record still selects the item but leaves
  // `about` empty, so code that uses it must check before reading.
  const auto bare = decodePredefined({{"About", nullptr}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->item, platform::PredefinedItem::About);
  EXPECT_FALSE(bare->about);

  // Fills every key the record knows, plus one it does not, which must be ignored rather than fail
  // the item.
  const auto full = decodePredefined({{"About",
                                       {{"name", "Plyx"},
                                        {"version", "1.2"},
                                        {"shortVersion", "1"},
                                        {"authors", {"A", "B"}},
                                        {"comments", "c"},
                                        {"copyright", "(c)"},
                                        {"license", "MIT"},
                                        {"website", "https://plyx.test"},
                                        {"websiteLabel", "site"},
                                        {"credits", "thanks"},
                                        {"icon", 9},
                                        {"unlisted", 1}}}});
  // The streamed text is evaluated only when the assertion fails, so `error()` is not called on a
  // good result.
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_TRUE(full->about);
  const auto& info = full->about->info;
  EXPECT_EQ(info.name, "Plyx");
  EXPECT_EQ(info.version, "1.2");
  EXPECT_EQ(info.shortVersion, "1");
  EXPECT_EQ(info.authors, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(info.comments, "c");
  EXPECT_EQ(info.copyright, "(c)");
  EXPECT_EQ(info.license, "MIT");
  EXPECT_EQ(info.website, "https://plyx.test");
  EXPECT_EQ(info.websiteLabel, "site");
  EXPECT_EQ(info.credits, "thanks");
  // The icon stays an unresolved reference to resource 9. Decoding needs no resource table, so it
  // cannot tell whether that id exists.
  ASSERT_TRUE(full->about->icon);
  EXPECT_EQ(std::get<image_arg::ResourceRef>(*full->about->icon).id, 9u);

  // About needs its object form and the plain names need their string form, so "About" and
  // {"Copy": null} both fail. One mistyped field, such as a name of 5, fails the whole item
  // instead of being dropped.
  for (const auto& bad : {json("About"), json("copy"), json{{"About", {{"name", 5}}}},
                          json{{"About", {{"icon", true}}}}, json{{"Copy", nullptr}}, json(3)})
    EXPECT_FALSE(decodePredefined(bad)) << bad.dump();
}

// The JSON type picks the form: a number is a resource id, an object is inline pixels, an array is
// file bytes and a string is a path.
TEST(ImageArgument, FourFormsByJsonType) {
  const auto id = decodeImageArgument(7);
  ASSERT_TRUE(id);
  EXPECT_EQ(std::get<image_arg::ResourceRef>(*id).id, 7u);

  // Three bytes for an image of one by one decode without complaint: the length is not compared
  // with width and height at this stage.
  const auto inlined = decodeImageArgument({{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}, {"extra", true}});
  ASSERT_TRUE(inlined);
  EXPECT_EQ(std::get<platform::RgbaImage>(*inlined), (platform::RgbaImage{1, 1, {1, 2, 3}}));

  // The table is left empty, so id 7 decodes well but cannot be resolved below.
  PageResourceTable table;
  const auto bytes = decodeImageArgument(json::array({137, 80, 78, 71}));
  ASSERT_TRUE(bytes);
  // Raw bytes and paths are valid arguments, yet `resolveImage` turns them down. The refusal
  // belongs to that step, with a message for each form, and not to decoding.
  EXPECT_EQ(resolveImage(*bytes, table).error().message, "expected RGBA image data, found raw bytes");
  const auto path = decodeImageArgument("/tmp/icon.png");
  ASSERT_TRUE(path);
  EXPECT_EQ(resolveImage(*path, table).error().message, "expected RGBA image data, found a file path");
  EXPECT_EQ(resolveImage(*id, table).error().message, "The resource id 7 is invalid.");

  // Each value misses a form by one detail: 4294967296 is past 32 bits, 256 and 300 do not fit a
  // byte, one object lacks its height and another has a negative width. All share one message.
  for (const auto& other : {json(nullptr), json(true), json(-1), json(1.5), json(4294967296u), json::object(),
                            json{{"rgba", {1}}, {"width", 1}}, json{{"rgba", {256}}, {"width", 1}, {"height", 1}},
                            json{{"rgba", {1}}, {"width", -1}, {"height", 1}}, json::array({1, 300})})
    EXPECT_EQ(decodeImageArgument(other).error().message, "data did not match any variant of untagged enum JsImage")
        << other.dump();
}

// A string is first looked up as a system image name; whatever is not found there is handed to the
// image argument's rules.
TEST(Icon, SystemNamesThenImages) {
  const auto add = decodeIcon("Add");
  ASSERT_TRUE(add);
  EXPECT_EQ(std::get<SystemIcon>(*add).name, "Add");
  // A name that is not a system image reads as an image file's path.
  const auto unknown = decodeIcon("add");
  // The lookup is case-sensitive, so a misspelt system name is no error here. It becomes a file
  // path and can fail only later.
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(std::holds_alternative<image_arg::FilePath>(std::get<ImageArgument>(*unknown)));
  const auto id = decodeIcon(3);
  ASSERT_TRUE(id);
  EXPECT_EQ(std::get<image_arg::ResourceRef>(std::get<ImageArgument>(*id)).id, 3u);
  // Neither the system names nor the image forms take these, and the message names the icon type,
  // not the image type underneath.
  for (const auto& other : {json(true), json(nullptr), json::object(), json(-3)})
    EXPECT_EQ(decodeIcon(other).error().message, "data did not match any variant of untagged enum Icon");

  EXPECT_EQ(freedesktopIconName("TrashFull"), "user-trash-full");
  EXPECT_EQ(freedesktopIconName("Add"), "list-add");
  // A system name may have no freedesktop counterpart. The result is then empty, and callers must
  // allow for that.
  EXPECT_FALSE(freedesktopIconName("MobileMe"));
}

TEST(PopupPosition, OneKeyPhysicalOrLogical) {
  const auto physical = decodePopupPosition({{"Physical", {{"x", 100}, {"y", 50}}}});
  ASSERT_TRUE(physical);
  // Physical positions are divided by the scale factor: 100 and 50 at scale 2 give 50 and 25.
  EXPECT_EQ(physical->logical(2), (platform::LogicalPosition{50, 25}));
  const auto logical = decodePopupPosition({{"Logical", {{"x", 10.5}, {"y", 4}}}});
  ASSERT_TRUE(logical);
  // Logical positions ignore the scale factor, so the same call returns them unchanged.
  EXPECT_EQ(logical->logical(2), (platform::LogicalPosition{10.5, 4}));

  // No key and two keys give the same message, since exactly one is required. The key's name is
  // checked next, then its fields. Numbers written as strings are not converted.
  const std::pair<json, const char*> failures[] = {
      {json::object(), "invalid type: object, expected an object with one key, Physical or Logical"},
      {{{"Physical", {{"x", 1}, {"y", 1}}}, {"Logical", {{"x", 1}, {"y", 1}}}},
       "invalid type: object, expected an object with one key, Physical or Logical"},
      {{{"Screen", {{"x", 1}, {"y", 1}}}}, "unknown variant `Screen`, expected `Physical` or `Logical`"},
      {{{"Logical", {{"x", 1}}}}, "missing field `y`"},
      {{{"Logical", {{"x", "1"}, {"y", 1}}}}, "invalid type: string, expected a number"},
  };
  for (const auto& [value, message] : failures) EXPECT_EQ(decodePopupPosition(value).error().message, message);
}

// One options object serves several kinds of item, so nothing in it is required.
TEST(NewOptions, EveryKeyOptionalAndTyped) {
  const auto empty = decodeNewOptions(json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->text || empty->items || empty->item);
  // The extra braces make `items` an array holding one object. The handler "x" does not fail these
  // options, whereas a malformed handler fails an item entry.
  const auto options = decodeNewOptions({{"id", "m"}, {"items", {{{"item", "Quit"}}}}, {"handler", "x"}});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->id, "m");
  ASSERT_EQ(options->items->size(), 1u);
  EXPECT_FALSE(decodeNewOptions({{"enabled", "yes"}}));
  EXPECT_FALSE(decodeNewOptions(json::array()));
  // Errors from nested decoders come out unchanged: a bad entry reports the item message and a bad
  // icon the icon message.
  EXPECT_EQ(decodeNewOptions({{"items", {{{"nothing", 1}}}}}).error().message,
            "data did not match any variant of untagged enum MenuItemPayloadKind");
  EXPECT_EQ(decodeNewOptions({{"icon", false}}).error().message, "data did not match any variant of untagged enum Icon");
}

}  // namespace
}  // namespace plyx::bridge::menu
