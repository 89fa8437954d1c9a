/*
 * Checks the JSON form of a window's settings in both directions, from JSON to a record or an
 * error message and back again. One hand-kept table supplies the names, their order, the other
 * spellings and a sample value to most of the tests, and small helpers wrap the read and write
 * calls. Because a mistake made alike in reading and writing would cancel out in a round trip,
 * fixed values and exact error texts are compared too. The last test examines the pixels of the
 * default window icon.
 */
#include "app/window_record.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/default_icon.hpp"

namespace plyx {
namespace {

using nlohmann::json;

// Every field in the record's order, the other names it is accepted under and
// a value different from its default, written as the writer writes it. This
// list is kept by hand from the settings table, independently of the code's
// key table, so that a missing, misspelt or mis-bound key shows up here.
struct FieldCase {
  std::string name;
  std::vector<std::string> otherNames;
  json sample;
};

// The order of the rows matters, since it is compared with the accepted keys one by one. A new
// field goes at its place in the record, and its sample must differ from the default: with an
// equal one, the test that sets each name by itself would pass even if the key were ignored.
const std::vector<FieldCase>& fieldCases() {
  static const std::vector<FieldCase> cases = {
      {"label", {}, "settings"},
      {"create", {}, false},
      {"url", {}, "https://example.com/start"},
      {"userAgent", {"user-agent"}, "Agent/1"},
      {"dragDropEnabled", {"drag-drop-enabled"}, false},
      {"center", {}, true},
      {"x", {}, 10},
      {"y", {}, 20},
      {"width", {}, 1024},
      {"height", {}, 768},
      {"minWidth", {"min-width"}, 300},
      {"minHeight", {"min-height"}, 200},
      {"maxWidth", {"max-width"}, 1600},
      {"maxHeight", {"max-height"}, 1200},
      {"preventOverflow", {"prevent-overflow"}, {{"width", 8}, {"height", 4}}},
      {"resizable", {}, false},
      {"maximizable", {}, false},
      {"minimizable", {}, false},
      {"closable", {}, false},
      {"title", {}, "Notes"},
      {"fullscreen", {}, true},
      {"focus", {}, false},
      {"focusable", {}, false},
      {"transparent", {}, true},
      {"maximized", {}, true},
      {"visible", {}, false},
      {"decorations", {}, false},
      {"alwaysOnBottom", {"always-on-bottom"}, true},
      {"alwaysOnTop", {"always-on-top"}, true},
      {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, true},
      {"contentProtected", {"content-protected"}, true},
      {"skipTaskbar", {"skip-taskbar"}, true},
      {"windowClassname", {}, "plyx-notes"},
      {"theme", {}, "dark"},
      {"titleBarStyle", {"title-bar-style"}, "overlay"},
      {"trafficLightPosition", {"traffic-light-position"}, {{"x", 12}, {"y", 16}}},
      {"hiddenTitle", {"hidden-title"}, true},
      {"acceptFirstMouse", {"accept-first-mouse"}, true},
      {"tabbingIdentifier", {"tabbing-identifier"}, "notes"},
      {"additionalBrowserArgs", {"additional-browser-args"}, "--flag"},
      {"shadow", {}, false},
      {"windowEffects",
       {"window-effects"},
       {{"effects", {"sidebar"}}, {"state", "active"}, {"radius", 6}, {"color", {1, 2, 3, 255}}}},
      {"incognito", {}, true},
      {"parent", {}, "main"},
      {"proxyUrl", {"proxy-url"}, "http://proxy.local:3128"},
      {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, true},
      {"browserExtensionsEnabled", {"browser-extensions-enabled"}, true},
      {"useHttpsScheme", {"use-https-scheme"}, true},
      {"devtools", {}, true},
      {"backgroundColor", {"background-color"}, {16, 32, 48, 255}},
      {"backgroundThrottling", {"background-throttling"}, "suspend"},
      {"javascriptDisabled", {"javascript-disabled"}, true},
      {"allowLinkPreview", {"allow-link-preview"}, false},
      {"disableInputAccessoryView",
       {"disable-input-accessory-view", "disable_input_accessory_view"},
       true},
      {"dataDirectory", {"data-directory"}, "/tmp/plyx-data"},
      {"dataStoreIdentifier", {"data-store-identifier"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}},
      {"scrollBarStyle", {"scroll-bar-style"}, "overlay"},
      {"activityName", {"activity-name"}, "compose"},
      {"createdByActivityName", {"created-by-activity-name"}, "browse"},
      {"requestedBySceneIdentifier", {"requested-by-scene-identifier"}, "scene-1"},
      {"generalAutofillEnabled", {"general-autofill-enabled"}, false},
  };
  return cases;
}

// Puts each field's main name directly before its other names, as in userAgent, user-agent,
// dragDropEnabled. The 61 main names and 36 others make up the 97 accepted ones.
std::vector<std::string> allNamesInOrder() {
  std::vector<std::string> names;
  for (const auto& field : fieldCases()) {
    names.push_back(field.name);
    names.insert(names.end(), field.otherNames.begin(), field.otherNames.end());
  }
  return names;
}

// Goes through the text form, so comparisons see what a reader of the saved text would get.
// Parsing into json sorts the keys, so the writer's own key order is not checked. Numbers compare
// by value: a sample of 1024 also matches 1024.0.
json written(const WindowRecord& record) { return json::parse(writeWindowRecord(record).dump()); }

// The streamed error is evaluated only when the check fails, so error() is not called on a good
// result. After a failure the caller carries on with a default record.
WindowRecord readOk(const json& input) {
  auto record = readWindowRecord(input);
  EXPECT_TRUE(record.has_value()) << input.dump() << ": " << record.error().message;
  return record.value_or(WindowRecord{});
}

// Gives "" when the input was accepted after all, with the failure already recorded.
std::string readError(const json& input) {
  auto record = readWindowRecord(input);
  EXPECT_FALSE(record.has_value()) << input.dump() << " was accepted";
  return record ? std::string() : record.error().message;
}

TEST(WindowRecord, AcceptsExactlyTheNinetySevenNamesInRecordOrder) {
  auto accepted = acceptedWindowRecordKeys();
  std::vector<std::string> actual(accepted.begin(), accepted.end());
  EXPECT_EQ(fieldCases().size(), 61u);
  EXPECT_EQ(actual.size(), 97u);
  EXPECT_EQ(actual, allNamesInOrder());
}

TEST(WindowRecord, LabelOnlyRecordReadsAsThePlatformDefaults) {
  WindowRecord record = readOk({{"label", "settings"}});
  EXPECT_EQ(record.label, "settings");
  EXPECT_EQ(record.width, 800);
  EXPECT_EQ(record.height, 600);
  EXPECT_EQ(record.url, (WebviewUrl{WebviewUrl::Kind::App, "index.html"}));
  EXPECT_TRUE(record.visible);
  EXPECT_TRUE(record.resizable);
  EXPECT_TRUE(record.decorations);
  EXPECT_TRUE(record.create);
  EXPECT_FALSE(record.userAgent.has_value());
  EXPECT_FALSE(record.minWidth.has_value());

  WindowRecord expected;
  expected.label = "settings";
  EXPECT_EQ(record, expected);
  // No key is required, not even label.
  EXPECT_EQ(readOk(json::object()), WindowRecord{});
}

TEST(WindowRecord, CompiledRecordDiffersFromDefaultsOnlyInTheSetRows) {
  const std::string appUrl = "https://app.example.test/";
  WindowRecord compiled = mainWindowRecord(appUrl);

  json defaults = written(WindowRecord{});
  json main = written(compiled);
  std::set<std::string> differing;
  // Walks the table instead of the JSON, and at() throws for a missing key, so the writer must
  // emit every field under its main name, unset optional ones included.
  for (const auto& field : fieldCases()) {
    if (main.at(field.name) != defaults.at(field.name)) differing.insert(field.name);
  }
  // The label is missing from this set although it is checked as "main" below, so "main" is also
  // the default label.
  EXPECT_EQ(differing, (std::set<std::string>{"url", "userAgent", "width", "height", "minWidth",
                                              "minHeight", "title"}));

  EXPECT_EQ(compiled.url, (WebviewUrl{WebviewUrl::Kind::External, appUrl}));
  EXPECT_EQ(compiled.userAgent, linuxUserAgent(thisMachine()));
  EXPECT_EQ(mainWindowRecord(appUrl, UserAgentPlatform::MacOS).userAgent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/18.3 Safari/605.1.15");
  EXPECT_EQ(compiled.width, 1280);
  EXPECT_EQ(compiled.height, 832);
  EXPECT_EQ(compiled.minWidth, 720);
  EXPECT_EQ(compiled.minHeight, 560);
  EXPECT_EQ(compiled.title, "Plyx");
  EXPECT_EQ(compiled.label, "main");

  // Field by field through the record's own equality, independent of the writer.
  WindowRecord reset = compiled;
  WindowRecord defaultRecord;
  // One reset for each of the seven names in the set above. A further setting in mainWindowRecord
  // needs both its name there and a reset here.
  reset.url = defaultRecord.url;
  reset.userAgent = defaultRecord.userAgent;
  reset.width = defaultRecord.width;
  reset.height = defaultRecord.height;
  reset.minWidth = defaultRecord.minWidth;
  reset.minHeight = defaultRecord.minHeight;
  reset.title = defaultRecord.title;
  EXPECT_EQ(reset, defaultRecord);

  // The compiled record survives its own JSON form.
  EXPECT_EQ(readOk(main), compiled);
}

// Each name sets its own field and no other, and every other spelling of a key
// (kebab case, disable_input_accessory_view) reads exactly like the camel case.
TEST(WindowRecord, EveryNameSetsItsOwnFieldAndOtherSpellingsReadAlike) {
  const json defaults = written(WindowRecord{});
  for (const auto& field : fieldCases()) {
    SCOPED_TRACE(field.name);
    WindowRecord fromCamel = readOk({{field.name, field.sample}});
    // Replaces a single entry in the full default form, so a key bound to the wrong field shows up
    // twice: its own entry keeps the default and another one changes. For width, 800 becomes 1024
    // and the rest must stay.
    json expected = defaults;
    expected[field.name] = field.sample;
    EXPECT_EQ(written(fromCamel), expected);

    for (const auto& other : field.otherNames) {
      SCOPED_TRACE(other);
      EXPECT_EQ(readOk({{other, field.sample}}), fromCamel);
    }
  }
}

TEST(WindowRecord, RecordWithEveryFieldSetSurvivesItsJsonForm) {
  // Setting all fields at once shows that none overwrites another, which the one-at-a-time test
  // cannot.
  json all = json::object();
  for (const auto& field : fieldCases()) all[field.name] = field.sample;
  WindowRecord record = readOk(all);
  EXPECT_EQ(written(record), all);
  EXPECT_EQ(readOk(written(record)), record);
}

TEST(WindowRecord, UnknownKeyErrorListsEveryAcceptedName) {
  std::string message = readError({{"label", "x"}, {"colour", "red"}});
  const std::string lead = "unknown window record key \"colour\", expected one of: ";
  // Must stop the test on a mismatch, because the split below starts at lead.size() and substr
  // throws when that lies past the end of the message.
  ASSERT_EQ(message.substr(0, lead.size()), lead);

  std::vector<std::string> listed;
  // Splits the list at ", ". For the last name find returns npos, and the huge count npos - start
  // makes substr take the rest of the message, so that name is stored before the loop ends.
  for (std::size_t start = lead.size();;) {
    auto comma = message.find(", ", start);
    listed.push_back(message.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  EXPECT_EQ(listed, allNamesInOrder());
}

TEST(WindowRecord, SpellingsOutsideTheTableAreRejected) {
  // Spellings are matched exactly. The table has no kebab form for windowClassname, and
  // disable_input_accessory_view is its only name with underscores, so min_width is refused.
  for (const char* name : {"window-classname", "window_classname", "min_width", "MinWidth", "minwidth",
                           "user_agent", "drag-drop_enabled", "Label"}) {
    SCOPED_TRACE(name);
    std::string message = readError({{name, json()}});
    // rfind from position 0 can match only at the start, which makes this a prefix test; the list
    // that follows is left to the test above.
    EXPECT_EQ(message.rfind("unknown window record key \"" + std::string(name) + "\"", 0), 0u) << message;
  }
}

TEST(WindowRecord, TypeAndShapeErrorsNameTheKeyAsGiven) {
  struct Case {
    json input;
    std::string message;
  };
  // A braced list of pairs that each begin with a string becomes a JSON object, so {{"width",
  // "800"}} is one key with its value. In the last row the library sorts the keys and '-' comes
  // before 'W', so min-width stands first although written second, which fits the message treating
  // minWidth as the repeat.
  const std::vector<Case> cases = {
      {json::array(), "a window record must be a JSON object, found array"},
      {{{"width", "800"}}, "window record key \"width\": expected a number, found string"},
      {{{"min-width", true}}, "window record key \"min-width\": expected a number, found boolean"},
      {{{"visible", 1}}, "window record key \"visible\": expected a boolean, found number"},
      {{{"title", nullptr}}, "window record key \"title\": expected a string, found null"},
      {{{"user-agent", 5}}, "window record key \"user-agent\": expected a string, found number"},
      {{{"theme", "blue"}}, "window record key \"theme\": expected one of \"light\", \"dark\", found \"blue\""},
      {{{"titleBarStyle", "Visible"}},
       "window record key \"titleBarStyle\": expected one of \"visible\", \"transparent\", \"overlay\", "
       "found \"Visible\""},
      {{{"url", 5}}, "window record key \"url\": expected a URL or an application path as a string, found number"},
      {{{"url", "https://"}}, "window record key \"url\": expected an absolute URL, found \"https://\""},
      {{{"backgroundColor", {256, 0, 0}}},
       "window record key \"backgroundColor\": expected an integer from 0 to 255, found 256"},
      {{{"background-color", {-1, 0, 0}}},
       "window record key \"background-color\": expected an integer from 0 to 255, found -1"},
      {{{"backgroundColor", "#12345"}},
       "window record key \"backgroundColor\": expected a colour as \"#rrggbb\" or \"#rrggbbaa\", found "
       "\"#12345\""},
      {{{"dataStoreIdentifier", {1, 2, 3}}},
       "window record key \"dataStoreIdentifier\": expected an array of 16 bytes, found array"},
      {{{"preventOverflow", {{"width", 1}}}}, "window record key \"preventOverflow\": missing key \"height\""},
      {{{"trafficLightPosition", {{"x", 1}, {"y", 2}, {"z", 3}}}},
       "window record key \"trafficLightPosition\": unknown key \"z\", expected one of: x, y"},
      {{{"windowEffects", {{"effects", {"sidebar", 3}}}}},
       "window record key \"windowEffects\": key \"effects\": expected an array of strings, found number"},
      {{{"minWidth", 1}, {"min-width", 2}},
       "window record key \"minWidth\" names the same field as \"min-width\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readError(c.input), c.message) << c.input.dump();
  }
}

TEST(WindowRecord, UrlIsExternalForHttpCustomForOtherSchemesAndAnAppPathOtherwise) {
  using Kind = WebviewUrl::Kind;
  // The text must come back unchanged, so the HTTP row is recognised whatever its case but not
  // rewritten in lower case. A scheme needs no slashes after its colon, as about:blank shows.
  const std::vector<std::pair<std::string, Kind>> cases = {
      {"https://app.example.test/", Kind::External},
      {"HTTP://app.example.test/a?b#c", Kind::External},
      {"plyx://localhost/page", Kind::CustomProtocol},
      {"about:blank", Kind::CustomProtocol},
      {"index.html", Kind::App},
      {"/pages/settings.html", Kind::App},
      {"pages/a:b.html", Kind::App},  // a colon after a slash is no scheme
      {"1abc:x", Kind::App},          // a scheme starts with a letter
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(readOk({{"url", text}}).url, (WebviewUrl{kind, text})) << text;
  }
}

TEST(WindowRecord, CompoundValuesReadTheirAlternativeForms) {
  // Hex 10, 20, 30 and 40 are 16, 32, 48 and 64. With six digits or three array items alpha is not
  // given and becomes 255. Hex letters count in either case: A0 is 160 and b0 is 176.
  EXPECT_EQ(readOk({{"backgroundColor", "#10203040"}}).backgroundColor, (Color{16, 32, 48, 64}));
  EXPECT_EQ(readOk({{"backgroundColor", "#A0b0C0"}}).backgroundColor, (Color{160, 176, 192, 255}));
  EXPECT_EQ(readOk({{"backgroundColor", {1, 2, 3}}}).backgroundColor, (Color{1, 2, 3, 255}));
  EXPECT_EQ(readOk({{"preventOverflow", true}}).preventOverflow, PreventOverflow{true});
  EXPECT_EQ(readOk({{"preventOverflow", false}}).preventOverflow, PreventOverflow{false});
  EXPECT_EQ(readOk({{"windowEffects", json::object()}}).windowEffects, WindowEffects{});
  // null leaves an optional field empty, under either spelling.
  EXPECT_EQ(readOk({{"min-width", nullptr}, {"theme", nullptr}}), WindowRecord{});
}

TEST(DefaultWindowIcon, IsA32By32RgbaImageWithAShapeAndSoftEdges) {
  auto icon = defaultWindowIcon();
  ASSERT_EQ(icon.size(), 4096u);
  // 32 * 32 pixels of 4 bytes give 4096. The size has to be right before the lookups below, since
  // subspan does not promise a bounds check.
  ASSERT_EQ(defaultWindowIconWidth * defaultWindowIconHeight * 4, icon.size());

  // Pixels lie row by row: in a 32 wide image, x 16 and y 28 start at byte (28 * 32 + 16) * 4 =
  // 3648. Alpha is the fourth byte.
  auto pixel = [&](std::size_t x, std::size_t y) { return icon.subspan((y * defaultWindowIconWidth + x) * 4, 4); };
  int opaque = 0, transparent = 0, partial = 0;
  std::set<std::vector<std::uint8_t>> colours;
  for (std::size_t y = 0; y < defaultWindowIconHeight; ++y) {
    for (std::size_t x = 0; x < defaultWindowIconWidth; ++x) {
      auto p = pixel(x, y);
      // Each comparison adds 0 or 1 and exactly one of the three holds for a pixel, so the counts
      // add up to 1024, and more than 512 opaque pixels means over half.
      opaque += p[3] == 255;
      transparent += p[3] == 0;
      partial += p[3] != 0 && p[3] != 255;
      // Alpha is part of the stored value, so the same colour at two opacities counts twice.
      colours.insert({p.begin(), p.end()});
    }
  }
  EXPECT_GT(opaque, 512);      // the body of the icon
  EXPECT_GT(transparent, 0);   // outside the rounded corners
  EXPECT_GT(partial, 0);       // anti-aliased edges
  EXPECT_GT(colours.size(), 50u);
  EXPECT_EQ(pixel(0, 0)[3], 0);  // a corner lies outside the rounded square
  EXPECT_EQ(pixel(16, 28)[3], 255);
}

}  // namespace
}  // namespace plyx
