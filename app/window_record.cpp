/*
 * Converts window records to and from JSON and builds the main window's record. A single
 * compile-time table pairs each field's names with its read and write functions, and the list of
 * names and the sorted look-up index are computed from it during compilation. Reading resolves
 * each JSON key to a row number through the index, then lets that row fill the record; writing
 * walks the table from top to bottom. Failures come back as a Result whose message names the key
 * where one is at fault.
 */
#include "app/window_record.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "app/window_record_json.hpp"

namespace plyx {
namespace {

using window_record_json::Json;
using window_record_json::OrderedJson;

// One row per field, in the record's order: the names the field is accepted
// under and how it is read and written. Everything else about keys (the list
// of accepted names, the look-up, the error texts) is derived from this table.
struct KeyRow {
  std::string_view name;   // camel case, also the field's member name
  std::string_view kebab;  // kebab case; empty for one-word keys and windowClassname
  std::string_view other;  // one more spelling; empty for all but one key
  Result<void> (*read)(const Json&, WindowRecord&);
  OrderedJson (*write)(const WindowRecord&);
};

// The member pointer is a template argument, so each field gets its own plain function whose
// address fits the row's function pointer and can sit in a constexpr table. The field's type picks
// the conversion in window_record_json.
template <auto Field>
Result<void> readField(const Json& value, WindowRecord& record) {
  return window_record_json::read(value, record.*Field);
}

template <auto Field>
OrderedJson writeField(const WindowRecord& record) {
  return window_record_json::write(record.*Field);
}

// The macro keeps each key's text and its member name from drifting apart.
#define PLYX_ROW(field, ...) \
  KeyRow { #field, __VA_ARGS__, &readField<&WindowRecord::field>, &writeField<&WindowRecord::field> }

// Row order is visible outside: it sets the key order of written records and the order of names in
// the unknown-key message. A row's position also serves as the field's number in the look-up and
// in the duplicate check.
constexpr KeyRow keyTable[] = {
    PLYX_ROW(label, "", ""),
    PLYX_ROW(create, "", ""),
    PLYX_ROW(url, "", ""),
    PLYX_ROW(userAgent, "user-agent", ""),
    PLYX_ROW(dragDropEnabled, "drag-drop-enabled", ""),
    PLYX_ROW(center, "", ""),
    PLYX_ROW(x, "", ""),
    PLYX_ROW(y, "", ""),
    PLYX_ROW(width, "", ""),
    PLYX_ROW(height, "", ""),
    PLYX_ROW(minWidth, "min-width", ""),
    PLYX_ROW(minHeight, "min-height", ""),
    PLYX_ROW(maxWidth, "max-width", ""),
    PLYX_ROW(maxHeight, "max-height", ""),
    PLYX_ROW(preventOverflow, "prevent-overflow", ""),
    PLYX_ROW(resizable, "", ""),
    PLYX_ROW(maximizable, "", ""),
    PLYX_ROW(minimizable, "", ""),
    PLYX_ROW(closable, "", ""),
    PLYX_ROW(title, "", ""),
    PLYX_ROW(fullscreen, "", ""),
    PLYX_ROW(focus, "", ""),
    PLYX_ROW(focusable, "", ""),
    PLYX_ROW(transparent, "", ""),
    PLYX_ROW(maximized, "", ""),
    PLYX_ROW(visible, "", ""),
    PLYX_ROW(decorations, "", ""),
    PLYX_ROW(alwaysOnBottom, "always-on-bottom", ""),
    PLYX_ROW(alwaysOnTop, "always-on-top", ""),
    PLYX_ROW(visibleOnAllWorkspaces, "visible-on-all-workspaces", ""),
    PLYX_ROW(contentProtected, "content-protected", ""),
    PLYX_ROW(skipTaskbar, "skip-taskbar", ""),
    PLYX_ROW(windowClassname, "", ""),
    PLYX_ROW(theme, "", ""),
    PLYX_ROW(titleBarStyle, "title-bar-style", ""),
    PLYX_ROW(trafficLightPosition, "traffic-light-position", ""),
    PLYX_ROW(hiddenTitle, "hidden-title", ""),
    PLYX_ROW(acceptFirstMouse, "accept-first-mouse", ""),
    PLYX_ROW(tabbingIdentifier, "tabbing-identifier", ""),
    PLYX_ROW(additionalBrowserArgs, "additional-browser-args", ""),
    PLYX_ROW(shadow, "", ""),
    PLYX_ROW(windowEffects, "window-effects", ""),
    PLYX_ROW(incognito, "", ""),
    PLYX_ROW(parent, "", ""),
    PLYX_ROW(proxyUrl, "proxy-url", ""),
    PLYX_ROW(zoomHotkeysEnabled, "zoom-hotkeys-enabled", ""),
    PLYX_ROW(browserExtensionsEnabled, "browser-extensions-enabled", ""),
    PLYX_ROW(useHttpsScheme, "use-https-scheme", ""),
    PLYX_ROW(devtools, "", ""),
    PLYX_ROW(backgroundColor, "background-color", ""),
    PLYX_ROW(backgroundThrottling, "background-throttling", ""),
    PLYX_ROW(javascriptDisabled, "javascript-disabled", ""),
    PLYX_ROW(allowLinkPreview, "allow-link-preview", ""),
    PLYX_ROW(disableInputAccessoryView, "disable-input-accessory-view", "disable_input_accessory_view"),
    PLYX_ROW(dataDirectory, "data-directory", ""),
    PLYX_ROW(dataStoreIdentifier, "data-store-identifier", ""),
    PLYX_ROW(scrollBarStyle, "scroll-bar-style", ""),
    PLYX_ROW(activityName, "activity-name", ""),
    PLYX_ROW(createdByActivityName, "created-by-activity-name", ""),
    PLYX_ROW(requestedBySceneIdentifier, "requested-by-scene-identifier", ""),
    PLYX_ROW(generalAutofillEnabled, "general-autofill-enabled", ""),
};

#undef PLYX_ROW

constexpr std::size_t fieldCount = std::size(keyTable);

constexpr std::size_t countNames() {
  std::size_t count = 0;
  // Each negated empty() adds 0 or 1, so label counts 1, userAgent 2 and disableInputAccessoryView
  // 3. Over the table that is 61 first names, 35 kebab names and 1 extra, 97 in all.
  for (const auto& row : keyTable) count += 1 + !row.kebab.empty() + !row.other.empty();
  return count;
}

constexpr std::size_t nameCount = countNames();
// Adding or removing a row, or one of its spellings, stops the build here until these totals are
// updated to match.
static_assert(fieldCount == 61 && nameCount == 97, "the window record has 61 fields under 97 names");

// Every accepted name, each with the row it belongs to, in table order.
struct NamedRow {
  std::string_view name;
  std::size_t row;
};

constexpr std::array<NamedRow, nameCount> namesInTableOrder = [] {
  std::array<NamedRow, nameCount> names{};
  std::size_t next = 0;
  for (std::size_t row = 0; row < fieldCount; ++row) {
    for (auto name : {keyTable[row].name, keyTable[row].kebab, keyTable[row].other}) {
      // Skips the same empty spellings that countNames leaves out, so the array is filled exactly;
      // a mismatch that wrote past its end would not compile.
      if (!name.empty()) names[next++] = NamedRow{name, row};
    }
  }
  return names;
}();

// The names alone, stored contiguously for the whole run of the process, so the span handed out by
// acceptedWindowRecordKeys stays valid for its callers.
constexpr std::array<std::string_view, nameCount> acceptedNames = [] {
  std::array<std::string_view, nameCount> names{};
  for (std::size_t i = 0; i < nameCount; ++i) names[i] = namesInTableOrder[i].name;
  return names;
}();

// Sorted by name, for look-up by binary search.
constexpr std::array<NamedRow, nameCount> namesByName = [] {
  auto names = namesInTableOrder;
  std::ranges::sort(names, {}, &NamedRow::name);
  return names;
}();

// In a sorted array equal names are neighbours, so one pass finds a clash. With a duplicate, the
// binary search would reach only one of the two rows.
static_assert(std::ranges::adjacent_find(namesByName, {}, &NamedRow::name) == namesByName.end(),
              "every accepted name belongs to one field");

std::optional<std::size_t> rowOf(std::string_view name) {
  // The search yields the first name not less than the one asked for, which may be a different
  // name or the end, so both are ruled out below. "widths", for instance, lands on
  // "window-effects". Matching is exact, including case.
  auto it = std::ranges::lower_bound(namesByName, name, {}, &NamedRow::name);
  if (it == namesByName.end() || it->name != name) return std::nullopt;
  return it->row;
}

std::string unknownKeyMessage(std::string_view key) {
  std::string message = "unknown window record key \"" + std::string(key) + "\", expected one of: ";
  for (std::size_t i = 0; i < acceptedNames.size(); ++i) {
    if (i != 0) message += ", ";
    message += acceptedNames[i];
  }
  return message;
}

Result<WindowRecord> readObject(const Json& json) {
  if (!json.is_object()) {
    return fail(std::string("a window record must be a JSON object, found ") + json.type_name());
  }
  // Fields the JSON doesn't mention keep the defaults of WindowRecord. The first bad key ends the
  // reading with an error, so a partly filled record is never returned.
  WindowRecord record;
  // The spelling each field was given under: a field named twice, say as
  // minWidth and min-width, has no single meaning and is refused.
  std::array<std::string_view, fieldCount> givenAs{};
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    auto row = rowOf(key);
    if (!row) return fail(unknownKeyMessage(key));
    // An empty view means the field has not been given yet, which works because no accepted name
    // is empty. The stored views point at keys held by the JSON object, which outlives this loop.
    if (!givenAs[*row].empty()) {
      return fail("window record key \"" + key + "\" names the same field as \"" +
                  std::string(givenAs[*row]) + "\"");
    }
    givenAs[*row] = key;
    // The reader knows only the value, so the key is put in front of its message here, in the
    // spelling the input used.
    if (auto done = keyTable[*row].read(*it, record); !done) {
      return fail("window record key \"" + key + "\": " + done.error().message);
    }
  }
  return record;
}

}  // namespace

std::span<const std::string_view> acceptedWindowRecordKeys() { return acceptedNames; }

// Exceptions from the JSON library, such as a type mismatch, become an ordinary failure here;
// other exceptions, such as running out of memory, still pass through to the caller.
Result<WindowRecord> readWindowRecord(const nlohmann::json& json) {
  try {
    return readObject(json);
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string("window record: ") + error.what());
  }
}

// Writes every field under its camel case name, whichever spelling it was read from. The ordered
// JSON type keeps insertion order, so the output follows the table.
nlohmann::ordered_json writeWindowRecord(const WindowRecord& record) {
  OrderedJson out = OrderedJson::object();
  for (const auto& row : keyTable) out[std::string(row.name)] = row.write(record);
  return out;
}

// Sets only what differs for the main window and leaves the rest at the record's defaults. The
// starting size, 1280 by 832, must stay at or above the minimum of 720 by 560.
WindowRecord mainWindowRecord(std::string_view appUrl, UserAgentPlatform agentPlatform) {
  WindowRecord record;
  record.url = WebviewUrl{WebviewUrl::Kind::External, std::string(appUrl)};
  record.userAgent = mainWindowUserAgent(agentPlatform);
  record.width = 1280;
  record.height = 832;
  record.minWidth = 720;
  record.minHeight = 560;
  record.title = "Plyx";
  return record;
}

}  // namespace plyx
