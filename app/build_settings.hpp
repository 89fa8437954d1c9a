#pragma once
// The maker's settings, fixed at configure time (see cmake/settings.cmake).

#include <string_view>

namespace plyx::build {

extern const std::string_view appUrl;          // the hosted application's https root
extern const std::string_view updateEndpoint;  // https, path /desktop/latest.json
extern const std::string_view updatePubkey;    // base64 of a minisign public-key file
extern const std::string_view extraCaPem;      // empty unless a demo or test build adds a CA
extern const std::string_view version;         // PLYX_VERSION, a semantic version
extern const bool developerBuild;              // PLYX_DEVELOPER_BUILD

}  // namespace plyx::build
