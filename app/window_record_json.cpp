/*
 * Converts JSON values to the window record's field types and back, refusing input that does not
 * fit the type. The read overloads check the JSON type first and assign the caller's object as
 * their last step, so a failed read changes nothing there. Nested objects pass onlyKeys before
 * member or optionalMember fetch their parts; those two call read again for the part's own type
 * and put the key in front of its error. Reading and writing an enum share one name table, which
 * keeps both directions in agreement.
 */
#include "app/window_record_json.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include <curl/curl.h>

namespace plyx::window_record_json {
namespace {

std::string inQuotes(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// Returns the failure itself, so a reader can end with `return expected(...)`. type_name() gives
// the JSON type and not the value, as in "expected a number, found string".
std::unexpected<Error> expected(std::string_view what, const Json& found) {
  return fail("expected " + std::string(what) + ", found " + found.type_name());
}

// Nested records take exactly their own keys, like the window record itself.
Result<void> onlyKeys(const Json& value, std::initializer_list<std::string_view> keys) {
  // it.key() throws unless the iterator walks an object, so callers test is_object() first. The
  // first unknown key ends the check, and since this runs before the members are read,
  // {"x":1,"z":2} is reported for the unknown "z" and not for the missing "y".
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (std::ranges::find(keys, it.key()) != keys.end()) continue;
    std::string list;
    for (auto key : keys) list += (list.empty() ? "" : ", ") + std::string(key);
    return fail("unknown key " + inQuotes(it.key()) + ", expected one of: " + list);
  }
  return {};
}

// Reads a required member of a nested object, naming it in the error.
template <class T>
Result<void> member(const Json& object, std::string_view key, T& out) {
  // Presence is all that is tested here; a null member is found and then refused by the read
  // overload for a plain type such as double.
  auto it = object.find(key);
  if (it == object.end()) return fail("missing key " + inQuotes(key));
  if (auto done = read(*it, out); !done) return fail("key " + inQuotes(key) + ": " + done.error().message);
  return {};
}

// Reads an optional member: absent and null both leave it empty.
template <class T>
Result<void> optionalMember(const Json& object, std::string_view key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  // The std::optional overload of read turns null into an empty value, so this branch fails only
  // for a value that is neither null nor a valid T.
  if (auto done = read(*it, out); !done) return fail("key " + inQuotes(key) + ": " + done.error().message);
  return {};
}

Result<void> readByte(const Json& value, std::uint8_t& out) {
  // is_number_integer also covers unsigned numbers; those above the signed
  // range must not wrap into the accepted range.
  if (value.is_number_integer()) {
    // The parser stores non-negative integers as unsigned and negative ones as signed, while a
    // value built in code from an int is signed, so both forms are compared in their own type. 3.0
    // is a floating-point number and is refused even though it is whole.
    bool inRange = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 255
                                              : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255;
    if (inRange) {
      out = static_cast<std::uint8_t>(value.get<std::int64_t>());
      return {};
    }
  }
  // Numbers are shown by value because their type name would not explain the refusal: 256 gives
  // "found 256", while a string gives "found string".
  return fail("expected an integer from 0 to 255, found " +
              (value.is_number() ? value.dump() : std::string(value.type_name())));
}

template <class Enum>
using NameTable = std::span<const std::pair<std::string_view, Enum>>;

// Matches the text against the table exactly, so "Dark" is refused where "dark" is accepted. The
// list of names is built before any check because both error messages use it.
template <class Enum>
Result<void> readName(const Json& value, Enum& out, NameTable<Enum> names) {
  std::string list;
  for (const auto& [name, _] : names) list += (list.empty() ? "" : ", ") + inQuotes(name);
  if (!value.is_string()) return expected("one of " + list, value);
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, item] : names) {
    if (name == text) {
      out = item;
      return {};
    }
  }
  return fail("expected one of " + list + ", found " + inQuotes(text));
}

// Looks the enumerator up in the table readName uses, so the name written is one that reads back
// to the same value.
template <class Enum>
OrderedJson writeName(Enum value, NameTable<Enum> names) {
  for (const auto& [name, item] : names) {
    if (item == value) return std::string(name);
  }
  return nullptr;  // unreachable: every enumerator has a name
}

// A new enumerator needs an entry in its table, or it can be neither read nor written. The order
// of entries is the order of names in error messages.
constexpr std::pair<std::string_view, Theme> themeNames[] = {
    {"light", Theme::Light}, {"dark", Theme::Dark}};
constexpr std::pair<std::string_view, TitleBarStyle> titleBarStyleNames[] = {
    {"visible", TitleBarStyle::Visible},
    {"transparent", TitleBarStyle::Transparent},
    {"overlay", TitleBarStyle::Overlay}};
constexpr std::pair<std::string_view, BackgroundThrottling> backgroundThrottlingNames[] = {
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle}};
constexpr std::pair<std::string_view, ScrollBarStyle> scrollBarStyleNames[] = {
    {"default", ScrollBarStyle::Default}, {"overlay", ScrollBarStyle::Overlay}};
constexpr std::pair<std::string_view, EffectState> effectStateNames[] = {
    {"followsWindowActiveState", EffectState::FollowsWindowActiveState},
    {"active", EffectState::Active},
    {"inactive", EffectState::Inactive}};

// The scheme of a URL as RFC 3986 spells it (a letter, then letters, digits,
// "+", "-" or "."), ended by ":"; empty when the text does not start with one.
std::string_view schemeOf(std::string_view text) {
  // With no colon there is no scheme, and a colon at index 0 leaves an empty one; returning here
  // also makes scheme[0] below valid. "index.html" ends at this test, while "a/b:c" passes it and
  // fails later, because "/" may not appear in a scheme.
  auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  bool valid = std::ranges::all_of(scheme, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return valid ? scheme : std::string_view{};
}

// Texts of different length are unequal, so "https" does not match "http". The casts matter
// because std::tolower is undefined for a negative char, which a non-ASCII byte can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// An absolute URL with a host, as libcurl's URL parser reads it.
bool isAbsoluteUrlWithHost(const std::string& text) {
  // The handle is released on every return path by the unique_ptr. curl_url() gives null when it
  // cannot allocate, and that counts as not being a URL.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return false;
  // The flag lets the parser accept a scheme this libcurl build cannot transfer, such as https in
  // a build without TLS. No flag for guessing or defaulting a scheme is given, so text without one
  // is refused.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  bool hasHost = host != nullptr && host[0] != '\0';
  // The host string is allocated by libcurl and belongs to the caller, so it is examined before
  // being freed with curl_free.
  curl_free(host);
  return hasHost;
}

// Reads two hex digits per channel in either case: "#ff8000" gives 255, 128, 0 and keeps the
// preset alpha of 255, while "#ff800080" sets alpha to 128.
Result<void> readHexColor(const std::string& text, Color& out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
  bool shaped = text.size() == 7 || text.size() == 9;
  // The accepted sizes are odd, so text[i + 1] stays in range. i runs over 1, 3, 5 and, with
  // alpha, 7, which i / 2 maps to bytes 0 to 3.
  for (std::size_t i = 1; shaped && i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) shaped = false;
    else bytes[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // The shape test comes first so that text[0] is not looked at for an empty string.
  if (!shaped || text[0] != '#') {
    return fail("expected a colour as \"#rrggbb\" or \"#rrggbbaa\", found " + inQuotes(text));
  }
  out = Color{bytes[0], bytes[1], bytes[2], bytes[3]};
  return {};
}

}  // namespace

Result<void> read(const Json& value, bool& out) {
  if (!value.is_boolean()) return expected("a boolean", value);
  out = value.get<bool>();
  return {};
}

Result<void> read(const Json& value, double& out) {
  if (!value.is_number()) return expected("a number", value);
  out = value.get<double>();
  return {};
}

Result<void> read(const Json& value, std::string& out) {
  if (!value.is_string()) return expected("a string", value);
  out = value.get<std::string>();
  return {};
}

Result<void> read(const Json& value, WebviewUrl& out) {
  if (!value.is_string()) return expected("a URL or an application path as a string", value);
  const auto& text = value.get_ref<const std::string&>();
  auto scheme = schemeOf(text);
  if (scheme.empty()) {
    out = WebviewUrl{WebviewUrl::Kind::App, text};
  } else if (equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https")) {
    if (!isAbsoluteUrlWithHost(text)) return fail("expected an absolute URL, found " + inQuotes(text));
    out = WebviewUrl{WebviewUrl::Kind::External, text};
  } else {
    out = WebviewUrl{WebviewUrl::Kind::CustomProtocol, text};
  }
  return {};
}

// Both coordinates are required, and they are collected in a local so that a bad y does not leave
// a new x behind in `out`.
Result<void> read(const Json& value, LogicalPosition& out) {
  if (!value.is_object()) return expected("an object with x and y", value);
  LogicalPosition position;
  if (auto done = onlyKeys(value, {"x", "y"}); !done) return done;
  if (auto done = member(value, "x", position.x); !done) return done;
  if (auto done = member(value, "y", position.y); !done) return done;
  out = position;
  return {};
}

// The JSON type picks the variant's alternative: false is stored as a bool and is distinct from a
// margin of zero. A margin must name both width and height.
Result<void> read(const Json& value, PreventOverflow& out) {
  if (value.is_boolean()) {
    out = value.get<bool>();
    return {};
  }
  if (!value.is_object()) return expected("a boolean or an object with width and height", value);
  OverflowMargin margin;
  if (auto done = onlyKeys(value, {"width", "height"}); !done) return done;
  if (auto done = member(value, "width", margin.width); !done) return done;
  if (auto done = member(value, "height", margin.height); !done) return done;
  out = margin;
  return {};
}

Result<void> read(const Json& value, Color& out) {
  if (value.is_string()) return readHexColor(value.get_ref<const std::string&>(), out);
  if (!value.is_array() || (value.size() != 3 && value.size() != 4)) {
    return expected("a colour as \"#rrggbb\", \"#rrggbbaa\" or an array of 3 or 4 bytes", value);
  }
  // Alpha starts at 255 and is overwritten only by a fourth element, so [255, 128, 0] equals
  // "#ff8000". The size test above keeps i within the four bytes.
  std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto done = readByte(value[i], bytes[i]); !done) return done;
  }
  out = Color{bytes[0], bytes[1], bytes[2], bytes[3]};
  return {};
}

// The enum is named explicitly in these calls because it cannot be deduced from an array passed
// where a std::span is expected.
Result<void> read(const Json& value, Theme& out) { return readName<Theme>(value, out, themeNames); }
Result<void> read(const Json& value, TitleBarStyle& out) {
  return readName<TitleBarStyle>(value, out, titleBarStyleNames);
}
Result<void> read(const Json& value, BackgroundThrottling& out) {
  return readName<BackgroundThrottling>(value, out, backgroundThrottlingNames);
}
Result<void> read(const Json& value, ScrollBarStyle& out) {
  return readName<ScrollBarStyle>(value, out, scrollBarStyleNames);
}
Result<void> read(const Json& value, EffectState& out) {
  return readName<EffectState>(value, out, effectStateNames);
}

Result<void> read(const Json& value, WindowEffects& out) {
  if (!value.is_object()) return expected("an object with effects, state, radius and color", value);
  if (auto done = onlyKeys(value, {"effects", "state", "radius", "color"}); !done) return done;
  WindowEffects effects;
  // An absent "effects" means an empty list, but null is refused as not being an array; the other
  // three keys accept null as empty.
  if (auto it = value.find("effects"); it != value.end()) {
    if (!it->is_array()) return fail("key \"effects\": " + expected("an array of strings", *it).error().message);
    for (const auto& name : *it) {
      if (!name.is_string()) return fail("key \"effects\": " + expected("an array of strings", name).error().message);
      effects.effects.push_back(name.get<std::string>());
    }
  }
  if (auto done = optionalMember(value, "state", effects.state); !done) return done;
  if (auto done = optionalMember(value, "radius", effects.radius); !done) return done;
  if (auto done = optionalMember(value, "color", effects.color); !done) return done;
  out = std::move(effects);
  return {};
}

// The length must match exactly, so a short array is refused and not padded with zeros.
Result<void> read(const Json& value, DataStoreIdentifier& out) {
  if (!value.is_array() || value.size() != out.size()) return expected("an array of 16 bytes", value);
  DataStoreIdentifier id{};
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (auto done = readByte(value[i], id[i]); !done) return done;
  }
  out = id;
  return {};
}

OrderedJson write(bool value) { return value; }
OrderedJson write(double value) { return value; }
OrderedJson write(const std::string& value) { return value; }
OrderedJson write(const WebviewUrl& value) { return value.value; }
// nlohmann::json turns a braced list of pairs that each start with a string into an object, not an
// array of arrays.
OrderedJson write(const LogicalPosition& value) { return {{"x", value.x}, {"y", value.y}}; }

OrderedJson write(const PreventOverflow& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  const auto& margin = std::get<OverflowMargin>(value);
  return {{"width", margin.width}, {"height", margin.height}};
}

// Alpha is written even when it is 255, and the array form is used whichever form was read:
// "#ff8000" comes back as [255, 128, 0, 255].
OrderedJson write(const Color& value) {
  return OrderedJson::array({value.red, value.green, value.blue, value.alpha});
}

OrderedJson write(Theme value) { return writeName<Theme>(value, themeNames); }
OrderedJson write(TitleBarStyle value) { return writeName<TitleBarStyle>(value, titleBarStyleNames); }
OrderedJson write(BackgroundThrottling value) {
  return writeName<BackgroundThrottling>(value, backgroundThrottlingNames);
}
OrderedJson write(ScrollBarStyle value) { return writeName<ScrollBarStyle>(value, scrollBarStyleNames); }
OrderedJson write(EffectState value) { return writeName<EffectState>(value, effectStateNames); }

// Empty optionals are written as null and not left out, and optionalMember reads null back as
// empty.
OrderedJson write(const WindowEffects& value) {
  OrderedJson out = OrderedJson::object();
  out["effects"] = value.effects;
  out["state"] = write(value.state);
  out["radius"] = write(value.radius);
  out["color"] = write(value.color);
  return out;
}

OrderedJson write(const DataStoreIdentifier& value) {
  OrderedJson out = OrderedJson::array();
  for (auto byte : value) out.push_back(byte);
  return out;
}

}  // namespace plyx::window_record_json
