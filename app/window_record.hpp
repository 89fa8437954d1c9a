#pragma once
// The window record: everything a window and its web view are made from.
//
// Fields appear in the record's own order and carry the names of their
// camel-case keys, so the record, its key table and its JSON form line up
// one to one. The member initialisers are the platform defaults: a record
// read from a JSON object that only names a label equals `WindowRecord{}`
// apart from that label.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "app/user_agent.hpp"

namespace plyx {

// Where a web view's first page comes from.
struct WebviewUrl {
  enum class Kind {
    External,        // an http or https URL, loaded as it is
    App,             // a path inside the application's own content
    CustomProtocol,  // a URL of any other scheme, served by a registered handler
  };
  Kind kind = Kind::App;
  std::string value = "index.html";
  bool operator==(const WebviewUrl&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// The distance `preventOverflow` keeps from the monitor's edges, in pixels.
struct OverflowMargin {
  double width = 0;
  double height = 0;
  bool operator==(const OverflowMargin&) const = default;
};

// true keeps the window inside its monitor; a margin keeps it that far inside.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const Color&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, Overlay };
enum class EffectState { FollowsWindowActiveState, Active, Inactive };

// Window background effects. Effect names are kept as given: they belong to
// the window system that applies them, and a record may be meant for another one.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

using DataStoreIdentifier = std::array<std::uint8_t, 16>;

struct WindowRecord {
  std::string label = "main";
  bool create = true;
  WebviewUrl url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Application";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;    // a window label
  std::optional<std::string> proxyUrl;  // an absolute URL
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;  // none: the web view's own policy
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<DataStoreIdentifier> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;

  bool operator==(const WindowRecord&) const = default;
};

// The compiled-in record of window `main`, showing the hosted application at
// appUrl with the user agent for `agentPlatform` (app/user_agent.hpp).
WindowRecord mainWindowRecord(std::string_view appUrl,
                              UserAgentPlatform agentPlatform = UserAgentPlatform::ThisMachine);

// Every key a window record is accepted under: each field's camel-case name,
// then its other spellings, in the record's order.
std::span<const std::string_view> acceptedWindowRecordKeys();

// Reads a window record from a JSON object. Absent keys keep their platform
// defaults, null leaves an optional field empty, and a key may be given in
// only one of its spellings.
//
// `url` is a string: text that starts with a URL scheme ("name:") is a URL,
// External when the scheme is http or https (it must then parse as an absolute
// URL with a host) and CustomProtocol for any other scheme; anything else is
// an application path. The text is kept as given in all three cases.
Result<WindowRecord> readWindowRecord(const nlohmann::json& json);

// The record as a JSON object under the camel-case keys, in the record's order;
// readWindowRecord reads it back to an equal record.
nlohmann::ordered_json writeWindowRecord(const WindowRecord& record);

}  // namespace plyx
