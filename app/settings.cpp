/*
 * Turns the given constants into one AppSettings value, checking the URL and the version first so
 * that a bad constant returns before anything is filled in. The parsed URL's text, not the
 * constant as written, goes to the main window, the build URLs and appUrl, so they agree.
 */
#include "app/settings.hpp"

#include "app/default_icon.hpp"
#include "core/url.hpp"

namespace plyx {

Result<AppSettings> buildAppSettings(const SettingsConstants& constants) {
  const auto root = parseUrl(constants.appUrl);
  if (!root) return fail("invalid application URL: " + root.error().message);
  if (root->scheme != "https") return fail("the application URL must use https");
  auto version = SemVer::parse(constants.version);
  if (!version) return fail(version.error());

  AppSettings settings;
  settings.productName = std::string(appProductName);
  settings.version = std::string(constants.version);
  settings.identifier = std::string(appIdentifier);
  settings.package = PackageInfo{"Plyx", *version, "Plyx desktop shell", "plyx-desktop"};
  settings.appUrl = root->text;
  settings.windows.push_back(mainWindowRecord(root->text, constants.userAgentPlatform));
  settings.build = BuildSettings{root->text, root->text};
  settings.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
  const auto icon = defaultWindowIcon();
  settings.defaultWindowIcon = platform::RgbaImage{
      defaultWindowIconWidth, defaultWindowIconHeight, std::basic_string<std::uint8_t>(icon.begin(), icon.end())};
  // ShellHandle::addComponent looks entries up by Component::name(), so a key here must equal the
  // component's name. The single endpoint is wrapped to stay a list.
  settings.plugins = {
      {"updater",
       {{"endpoints", nlohmann::json::array({std::string(constants.updateEndpoint)})},
        {"pubkey", std::string(constants.updatePubkey)},
        {"windows", {{"installMode", "passive"}}}}},
  };
  return settings;
}

}  // namespace plyx
