/*
 * Builds the JSON update manifest for a release and refuses input that would yield one the shell
 * could not use. buildManifest checks the version, date and base URL, decides which published
 * entries to carry over, then adds an entry for each requested package with its signature. The
 * finished JSON goes through the update reader and package chooser before it is returned. Nothing
 * is written to disk here; failures come back in the ToolResult.
 */
#include "tools/release/manifest_writer.hpp"

#include <algorithm>

#include "core/try.hpp"
#include "tools/release/file_io.hpp"
#include "update/verify/base64.hpp"
#include "update/checker.hpp"
#include "update/manifest.hpp"
#include "update/verify/minisign_format.hpp"
#include "update/rfc3339.hpp"
#include "core/semver.hpp"

namespace plyx::release {
namespace {

constexpr const char* kKinds[] = {"app", "deb"};

ToolResult<SemVer> parseVersion(const std::string& text, const std::string& what) {
  auto version = SemVer::parse(text);
  if (!version) return toolFailure(what + " \"" + text + "\" is not a semantic version: " + version.error());
  return *version;
}

}  // namespace

// Used for writing entries here and for finding them in checkRelease, so both sides must get the
// key from this function.
std::string platformKeyFor(const std::string& kind) {
  return std::string(update::updateTargetName) + "-" + std::string(update::updateArchitecture) + "-" + kind;
}

ToolResult<nlohmann::ordered_json> buildManifest(const ManifestRequest& request, const nlohmann::ordered_json& existing) {
  const auto version = PLYX_TRY(parseVersion(request.version, "the version"));
  // The date is parsed for validity alone; the text itself goes into pub_date unchanged.
  if (auto date = update::parseRfc3339(request.pubDate); !date)
    return toolFailure("the publication date \"" + request.pubDate + "\" is not an RFC 3339 date: " + date.error());
  if (!request.baseUrl.starts_with("https://") || !request.baseUrl.ends_with("/"))
    return toolFailure("the base URL must be an https URL ending in /, got \"" + request.baseUrl + "\"");
  if (request.packages.empty()) return toolFailure("no package given");

  // Starting empty is what drops the old entries when the version is newer; they are copied in
  // below for an equal version alone.
  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  if (!existing.is_null()) {
    const auto published = PLYX_TRY(existing.contains("version") && existing["version"].is_string()
                                        ? parseVersion(existing["version"].get<std::string>(), "the published version")
                                        : toolFailure("the published manifest has no version"));
    const auto notNewer = [&] {
      return toolFailure("the version " + request.version + " is not newer than the published " +
                         published.toString() + ": shells that have it would never install this package");
    };
    if (version < published) return notNewer();
    // The same release may gain a package of another kind; its packages stay.
    if (version == published) {
      if (existing.contains("platforms") && existing["platforms"].is_object()) platforms = existing["platforms"];
      // With 1.2.0 published for app, a 1.2.0 request for deb keeps the app entry and adds its
      // own, while one for app is refused, so a published entry is not overwritten under the same
      // version.
      for (const auto& [kind, file] : request.packages)
        if (platforms.contains(platformKeyFor(kind))) return notNewer();
    }
  }

  for (const auto& [kind, file] : request.packages) {
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
      return toolFailure("unknown package kind \"" + kind + "\" (app or deb)");
    auto signature = readFile(file.string() + ".sig");
    if (!signature) return toolFailure(signature.error() + " (sign the package first)");
    // What the shell will decode: the text must read as a minisign signature.
    if (auto parsed = update::parseMinisignSignature(*signature); !parsed)
      return toolFailure(file.string() + ".sig is not a minisign signature: " + parsed.error().message);
    // The base URL was checked to end in a slash, so the file name can be appended directly. The
    // nested braces become a JSON object because both inner pairs start with a string.
    platforms[platformKeyFor(kind)] = {{"url", request.baseUrl + file.filename().string()},
                                       {"signature", update::encodeBase64(*signature)}};
  }

  nlohmann::ordered_json manifest;
  manifest["version"] = version.toString();
  manifest["notes"] = request.notes ? nlohmann::ordered_json(*request.notes) : nlohmann::ordered_json(nullptr);
  manifest["pub_date"] = request.pubDate;
  manifest["platforms"] = platforms;

  // Read back as the shell reads it, and each kind's package found as the shell finds it.
  auto release = update::readManifest(nlohmann::json::parse(manifest.dump()));
  if (!release) return toolFailure("the shell would not read this manifest: " + release.error().message);
  // Entries carried over from the published manifest are not looked up again here.
  for (const auto& [kind, file] : request.packages) {
    auto package = update::choosePackage(*release, update::updateTargetName, update::updateArchitecture, kind, {});
    if (!package) return toolFailure("the shell would not find the " + kind + " package: " + package.error().message);
  }
  return manifest;
}

}  // namespace plyx::release
