#pragma once
// Expansion of the template variables in an update endpoint address:
// {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, in the raw and
// in the percent-encoded spelling.

#include "core/semver.hpp"
#include "update/update_error.hpp"

#include <string>
#include <string_view>

namespace plyx::update {

struct EndpointVariables {
  SemVer currentVersion;
  std::string target;
  std::string arch;
  std::string bundleType;
};

// The version as put into an address: bytes below 0x20, 0x7F, above 0x7F and
// "+" percent-encoded (1.2.3+7 -> 1.2.3%2B7).
std::string encodeVersionForUrl(const SemVer& version);

// Expands `endpoint` (a serialised URL) and parses the result; a result that is
// not a URL is the URL-syntax error.
UpdateResult<std::string> expandEndpoint(std::string_view endpoint, const EndpointVariables& variables);

}  // namespace plyx::update
