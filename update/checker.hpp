#pragma once
// A check for a newer release: the endpoints are asked in order, the manifest
// read, the version compared and this system's package chosen.

#include "update/executable_path.hpp"
#include "update/semver.hpp"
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
    UpdateCheckOptions options;
    MainThreadRunner mainThreadRunner;
    // Defaults to this process's executable; tests supply their own.
    ExecutablePathSource executablePath = processExecutablePath;
    // The target name without an override; tests also check the "darwin" examples.
    std::string targetName = std::string(updateTargetName);
  };

  // Touches no network. Failures: no endpoints, the executable path's
  // input/output error, no bundle path.
  static UpdateResult<UpdateChecker> create(Inputs inputs);

  // Blocks the calling thread for the requests. Empty: no update is due.
  UpdateResult<std::optional<UpdateInfo>> check() const;

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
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
  MainThreadRunner mainThreadRunner_;
  std::string extraCaPem_;
};

}  // namespace plyx::update
