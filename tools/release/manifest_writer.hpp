#pragma once
// Writes latest.json in the static form: one entry per Linux package kind
// ("linux-x86_64-app" for the tar.gz bundle, "linux-x86_64-deb" for the
// .deb), each with its URL and the base64 text of its .sig file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct ManifestRequest {
  std::string version;
  std::optional<std::string> notes;
  std::string pubDate;  // RFC 3339
  std::string baseUrl;  // https, ends in "/": each package's URL is this and its file name
  // Package kind ("app" or "deb") → the package file; its signature is the file and ".sig".
  std::map<std::string, std::filesystem::path> packages;
};

// The platform key of a package kind on this system ("linux-x86_64-<kind>").
std::string platformKeyFor(const std::string& kind);

// The manifest for `request`, merged into `existing` (the published one, or
// null): a newer version replaces every entry; the same version adds or
// replaces the given kinds' entries; an older one is refused. The result is
// read back with the shell's own manifest reader before it is returned.
ToolResult<nlohmann::ordered_json> buildManifest(const ManifestRequest& request, const nlohmann::ordered_json& existing);

}  // namespace plyx::release
