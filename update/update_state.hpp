#pragma once
// What the update component registers at start-up and every check starts
// from, and the records a check produces.

#include "core/bundle_kind.hpp"
#include "update/bundle/executable_path.hpp"
#include "update/http/header_map.hpp"
#include "update/manifest.hpp"
#include "update/rfc3339.hpp"
#include "update/update_settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace plyx::update {

// Registered once at start-up; never changed afterwards.
struct UpdateComponentState {
  std::shared_ptr<const UpdateSettings> settings;
  std::optional<std::string> target;  // target override
  VersionRule versionRule;            // replaces the version order when set
  HeaderMap headers;                  // extra request headers
  // Test shells only: an executable path in a scratch bundle (empty: this
  // process's own) and a CA their requests trust besides the system's.
  ExecutablePathSource executablePath;
  std::string extraCaPem;
};

// The options of one check; a field left empty takes the state's value.
struct UpdateCheckOptions {
  std::optional<HeaderMap> headers;
  std::optional<std::chrono::milliseconds> timeout;  // one whole request, body included
  std::optional<std::string> proxy;                  // a URL
  std::optional<std::string> target;                 // target override
  VersionRule versionRule;
  // PEM of CAs trusted in addition to the system's (tests and demos).
  std::string extraCaPem;
};

// The release a check found, with everything the download and the
// installation need. An independent copy.
struct UpdateInfo {
  std::string current_version;  // canonical
  std::string version;          // canonical, no leading "v"
  std::optional<DateTime> date;
  std::optional<std::string> body;
  std::string target;
  std::string download_url;
  std::string signature;
  nlohmann::json raw_json;
  HeaderMap headers;
  std::optional<std::string> proxy;
  std::optional<std::chrono::milliseconds> timeout;  // a check leaves it empty
  std::filesystem::path bundle_path;
  std::string identifier;  // the app identifier the bundle's marker names
  BundleKind bundleKind = BundleKind::App;  // how the running executable was shipped
  std::shared_ptr<const UpdateSettings> settings;
  std::string extraCaPem;
};

}  // namespace plyx::update
