#pragma once
// The compiled-in settings of the shell: built once at start-up, read-only after.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"
#include "app/window_record.hpp"
#include "core/semver.hpp"

namespace plyx {

// The application's identity, also named by its desktop entry, icons and data folder.
inline constexpr std::string_view appIdentifier = "com.plyxapp.desktop";
inline constexpr std::string_view appProductName = "Plyx";

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string packageName;
};

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;     // none, for release and development
  std::optional<std::string> devContentSecurityPolicy;  // none
  bool assetProtocolEnabled = false;
  std::vector<std::string> assetProtocolScope;  // empty
  bool freezePrototype = false;
  bool withGlobalApi = false;  // the page reaches the bridge only through its internal object
};

struct BuildSettings {
  std::string devUrl;
  std::string frontendDist;
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::optional<std::string> copyright;
  std::optional<std::string> publisher;
};

struct AppSettings {
  std::string productName;
  std::string version;  // as written; package.version holds it parsed
  std::string identifier;
  std::optional<std::string> mainBinaryName;
  PackageInfo package;
  std::vector<WindowRecord> windows;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  platform::RgbaImage defaultWindowIcon;
  // Component name → its settings, handed to the component when it is initialised.
  nlohmann::json plugins;
  // The hosted application's root ("https://host[:port]/").
  std::string appUrl;
};

// The maker's constants the settings are built from (the product passes its
// compiled-in ones; tests their own).
struct SettingsConstants {
  std::string_view appUrl;
  std::string_view updateEndpoint;
  std::string_view updatePubkey;
  std::string_view version = "0.1.0";
  UserAgentPlatform userAgentPlatform = UserAgentPlatform::ThisMachine;
};
// Fails only when a constant does not parse (the root URL or the version).
Result<AppSettings> buildAppSettings(const SettingsConstants& constants);

}  // namespace plyx
