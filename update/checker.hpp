#pragma once
// A check for a newer release: the endpoints are asked in order, the manifest
// read, the version compared and this system's package chosen.

#include "core/bundle_kind.hpp"
#include "update/bundle/executable_path.hpp"
#include "core/semver.hpp"
#include "update/update_state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace plyx::update {

// The architecture this executable is built for.
inline constexpr std::string_view updateArchitecture = "x86_64";
// The operating system this executable is built for.
inline constexpr std::string_view updateTargetName = "linux";

class UpdateChecker {
 public:
  struct Inputs {
    const UpdateComponentState& state;
    SemVer runningVersion;
    // The app identifier an installed bundle's marker must name.
    std::string identifier;
    UpdateCheckOptions options;
    // Defaults to this process's executable; tests supply their own.
    ExecutablePathSource executablePath = processExecutablePath;
    // The target name without an override; tests also check the "darwin" examples.
    std::string targetName = std::string(updateTargetName);
    // How this executable was shipped (its patched marker); tests set their own.
    BundleKind bundleKind = currentBundleKind();
  };

  // Touches no network. Failures: no endpoints, the executable path's
  // input/output error, no bundle path (the executable's folder is no marked
  // bundle of the identifier; a deb needs none, the package manager owns its
  // files), and an rpm or AppImage kind, which this system cannot update.
  static UpdateResult<UpdateChecker> create(Inputs inputs);

  // Blocks the calling thread for the requests. Empty: no update is due.
  UpdateResult<std::optional<UpdateInfo>> check() const;

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
  const std::string& identifier() const { return identifier_; }
  const std::vector<std::string>& endpoints() const { return settings_->endpoints; }
  // Headers sent by a check: the checker's, plus Accept when they have none.
  HeaderMap requestHeaders() const;
  // The endpoint addresses after template expansion.
  UpdateResult<std::string> requestAddress(const std::string& endpoint) const;

 private:
  UpdateChecker() = default;

  std::shared_ptr<const UpdateSettings> settings_;
  SemVer currentVersion_;
  std::string arch_;
  std::string targetName_;
  std::optional<std::string> targetOverride_;
  HeaderMap headers_;
  std::optional<std::chrono::milliseconds> timeout_;
  std::optional<std::string> proxy_;
  VersionRule versionRule_;
  std::filesystem::path bundlePath_;
  std::string identifier_;
  BundleKind bundleKind_ = BundleKind::App;
  std::string extraCaPem_;
};

}  // namespace plyx::update
