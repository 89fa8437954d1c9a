#pragma once
// The updater's settings: the `updater` entry of the compiled-in `plugins`
// settings, read once when the update component starts.

#include "update/update_error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace plyx::update {

// Installer settings for another operating system: read and checked, unused here.
struct WindowsInstallerSettings {
  std::string installMode = "passive";  // "basicUi", "quiet" or "passive"
  std::vector<std::string> installerArgs;
  bool operator==(const WindowsInstallerSettings&) const = default;
};

struct UpdateSettings {
  std::vector<std::string> endpoints;  // serialised URLs, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::optional<WindowsInstallerSettings> windows;
  bool dangerousInsecureTransportProtocol = false;
  bool dangerousAcceptInvalidCerts = false;
  bool dangerousAcceptInvalidHostnames = false;

  // Reads the settings object. Failures: the mapper's texts ("missing field
  // `pubkey`", invalid types), a malformed endpoint URL, or the insecure-endpoint
  // error for an endpoint that is not https while insecure transport is off.
  static UpdateResult<UpdateSettings> fromJson(const nlohmann::json& updater);
};

}  // namespace plyx::update
