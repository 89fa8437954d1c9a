/*
 * Turns a parsed manifest into a release, decides whether that release is an update, and picks the
 * package for one system. Reading stops at the first problem and reports it as a
 * manifest-structure error. The result holds either a map of packages by platform key or a single
 * package, and the choice of package branches on which of the two it is. The keys that are looked
 * up and the keys listed in the error come from the same function, so they agree.
 */
#include "update/manifest.hpp"

#include "core/try.hpp"
#include "update/json_mapping.hpp"
#include "update/http/url.hpp"

namespace plyx::update {
namespace {

using json = nlohmann::json;

std::unexpected<UpdateError> structureError(std::string text) {
  return updateFailure(UpdateErrorKind::ManifestStructure, std::move(text));
}

// An optional string key; null counts as absent.
UpdateResult<std::optional<std::string>> optionalString(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return structureError(invalidTypeText(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

UpdateResult<std::optional<std::string>> optionalUrl(const json& object, const char* key) {
  auto text = optionalString(object, key);
  // Two cases leave here: a failed read, and a key that is absent or null. Only a real string goes
  // on to the URL parser.
  if (!text || !*text) return text;
  auto url = parseUrl(**text);
  if (!url) return structureError(url.error());
  return std::optional<std::string>(std::move(url->text));
}

UpdateResult<PackageRef> readPlatformEntry(const json& entry) {
  if (!entry.is_object()) return structureError(invalidTypeText(entry, "struct ReleaseManifestPlatform"));
  // Both keys are checked before either is used, because operator[] on a const JSON object
  // requires the key to exist.
  for (const char* key : {"url", "signature"}) {
    const auto it = entry.find(key);
    if (it == entry.end()) return structureError(missingFieldText(key));
    if (!it->is_string()) return structureError(invalidTypeText(*it, "a string"));
  }
  auto url = parseUrl(entry["url"].get<std::string>());
  if (!url) return structureError(url.error());
  return PackageRef{std::move(url->text), entry["signature"].get<std::string>()};
}

UpdateResult<SemVer> readVersion(const json& value) {
  if (!value.is_string()) return structureError(invalidTypeText(value, "a string"));
  // A view into the JSON value's own string, so stripping the prefix copies nothing. Every leading
  // "v" goes: "vv1.2.0" is parsed as "1.2.0".
  std::string_view text = value.get_ref<const std::string&>();
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto version = SemVer::parse(text);
  if (!version) return structureError(version.error());
  return std::move(*version);
}

}  // namespace

UpdateResult<Release> readManifest(const json& manifest) {
  if (!manifest.is_object()) return structureError(invalidTypeText(manifest, "struct RemoteRelease"));
  const auto version = manifest.find("version");
  const auto name = manifest.find("name");
  // "name" is accepted in place of "version", so giving both counts as a duplicate, and the errors
  // speak of "version" whichever key was used.
  if (version != manifest.end() && name != manifest.end()) return structureError(duplicateFieldText("version"));
  if (version == manifest.end() && name == manifest.end()) return structureError(missingFieldText("version"));

  Release release;
  release.version = PLYX_TRY(readVersion(version != manifest.end() ? *version : *name));
  release.notes = PLYX_TRY(optionalString(manifest, "notes"));

  // The condition tests the optional, so an absent or null date skips the block, while an empty
  // string still reaches the date parser and has to be valid.
  if (const auto pubDate = PLYX_TRY(optionalString(manifest, "pub_date"))) {
    auto date = parseRfc3339(*pubDate);
    if (!date) return structureError("invalid value for `pub_date`: " + date.error());
    release.pubDate = *date;
  }

  // Every platform entry is read, whichever system it is for: one incomplete
  // entry makes the whole manifest invalid.
  std::optional<std::map<std::string, PackageRef>> platforms;
  // A null "platforms" counts as absent and leaves the optional unset. An empty object sets it to
  // an empty map, which still selects the per-platform form below.
  if (const auto it = manifest.find("platforms"); it != manifest.end() && !it->is_null()) {
    if (!it->is_object()) return structureError(invalidTypeText(*it, "a map"));
    platforms.emplace();
    for (const auto& [key, entry] : it->items()) {
      platforms->emplace(key, PLYX_TRY(readPlatformEntry(entry)));
    }
  }

  // Read even when "platforms" is present: a malformed top-level URL then fails the manifest
  // although its value would go unused.
  auto url = PLYX_TRY(optionalUrl(manifest, "url"));
  auto signature = PLYX_TRY(optionalString(manifest, "signature"));

  if (platforms) {
    release.packages = std::move(*platforms);
  } else {
    if (!url) return structureError("the `url` field was not set on the updater response");
    if (!signature) return structureError("the `signature` field was not set on the updater response");
    release.packages = PackageRef{std::move(*url), std::move(*signature)};
  }
  return release;
}

bool isUpdate(const SemVer& running, const Release& release, const VersionRule& rule) {
  // An empty rule tests false. A rule that is set has the last word: it can accept 1.0.0 while
  // 2.0.0 is running, which the comparison below would refuse.
  if (rule) return rule(running, release);
  return release.version > running;
}

std::vector<std::string> platformKeys(std::string_view target, std::string_view arch, std::string_view installer,
                                      const std::optional<std::string>& targetOverride) {
  if (targetOverride) return {*targetOverride};
  // With "linux", "x86_64" and "deb" the keys are "linux-x86_64-deb", then "linux-x86_64", so an
  // installer's own package wins over the general one.
  const std::string plain = std::string(target) + "-" + std::string(arch);
  return {plain + "-" + std::string(installer), plain};
}

UpdateResult<PackageRef> choosePackage(const Release& release, std::string_view target, std::string_view arch,
                                       std::string_view installer, const std::optional<std::string>& targetOverride) {
  // A single package is returned as it is; neither the target nor the override is looked at.
  if (const auto* dynamic = std::get_if<PackageRef>(&release.packages)) return *dynamic;
  const auto& platforms = std::get<0>(release.packages);
  const std::vector<std::string> keys = platformKeys(target, arch, installer, targetOverride);
  for (const auto& key : keys)
    if (const auto it = platforms.find(key); it != platforms.end()) return it->second;
  if (targetOverride)
    return updateFailure(UpdateErrorKind::PlatformMissing,
                         "the platform `" + *targetOverride + "` was not found in the response `platforms` object");
  std::string list = "[";
  // The separator goes before every key but the first, giving for example ["linux-x86_64-deb",
  // "linux-x86_64"].
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return updateFailure(UpdateErrorKind::NoPlatformKeyFound,
                       "None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}  // namespace plyx::update
