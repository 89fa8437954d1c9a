#pragma once
// The maker's settings, fixed at configure time (see cmake/settings.cmake).
// Each executable compiles its own copy of the generated definition and hands
// the value to the parts that need it; no library reads it on its own.

#include <string_view>

namespace plyx {

struct CompiledSettings {
  std::string_view appUrl;          // the hosted application's https root
  std::string_view updateEndpoint;  // https, path /desktop/latest.json
  std::string_view updatePubkey;    // base64 of a minisign public-key file
  std::string_view extraCaPem;      // empty unless a demo or test build adds a CA
  std::string_view version;         // PLYX_VERSION, a semantic version
  bool developerBuild = false;      // PLYX_DEVELOPER_BUILD
  bool macosUserAgent = false;      // PLYX_MACOS_USER_AGENT
  bool requireSandbox = false;      // PLYX_REQUIRE_SANDBOX: no site without the web-content sandbox
};

// This executable's settings: defined by the generated source that the
// executable's own target compiles (cmake/compiled_settings.cpp.in).
CompiledSettings compiledSettings();

}  // namespace plyx
