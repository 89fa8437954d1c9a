#pragma once
// The release manifest an update endpoint serves, read into a release; the
// version order that decides whether it is an update; the choice of package.

#include "update/rfc3339.hpp"
#include "core/semver.hpp"
#include "update/update_error.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plyx::update {

struct PackageRef {
  std::string url;        // absolute, serialised
  std::string signature;  // as the manifest gives it
  bool operator==(const PackageRef&) const = default;
};

struct Release {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pubDate;
  // Static form: package per platform key. Dynamic form: one package for all.
  std::variant<std::map<std::string, PackageRef>, PackageRef> packages;

  bool isStatic() const { return packages.index() == 0; }
};

// Decides whether `release` is an update for the running version.
using VersionRule = std::function<bool(const SemVer& running, const Release& release)>;

// Reads a manifest JSON value; failures are of the manifest-structure kind.
UpdateResult<Release> readManifest(const nlohmann::json& manifest);

// The release is an update when the rule says so, or, without a rule, when
// its version is greater than the running one.
bool isUpdate(const SemVer& running, const Release& release, const VersionRule& rule = {});

// The platform keys tried, in order: "<target>-<arch>-<installer>" and
// "<target>-<arch>", or the override alone.
std::vector<std::string> platformKeys(std::string_view target, std::string_view arch, std::string_view installer,
                                      const std::optional<std::string>& targetOverride);

// Finds this system's package. Failures: platform missing (with an override)
// or no platform key found.
UpdateResult<PackageRef> choosePackage(const Release& release, std::string_view target, std::string_view arch,
                                       std::string_view installer, const std::optional<std::string>& targetOverride);

}  // namespace plyx::update
