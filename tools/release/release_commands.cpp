// bundle, manifest and verify.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/try.hpp"
#include "tools/release/build_facts.hpp"
#include "tools/release/bundle_layout.hpp"
#include "tools/release/commands.hpp"
#include "tools/release/deb_package.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/manifest_writer.hpp"
#include "tools/release/release_check.hpp"
#include "tools/release/tar_writer.hpp"
#include "tools/release/update_key.hpp"
#include "core/private_file.hpp"
#include "update/verify/base64.hpp"
#include "update/rfc3339.hpp"
#include "core/semver.hpp"

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

// Far beyond any real manifest of this app.
constexpr std::size_t kMaxManifestSize = 16 * 1024 * 1024;

// A format may end in a literal Z because gmtime_r gives UTC. The result must fit in 64 bytes with
// its terminator; the two formats used here give 10 and 20 characters.
std::string utcNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// The public key as the build takes it: the base64 text itself, or a .pub file read and encoded.
ToolResult<std::string> publicKeyArgument(const std::string& value) {
  // A value that is not the path of a regular file passes through as key text, unchecked here.
  if (fs::is_regular_file(value)) return update::encodeBase64(PLYX_TRY(readFile(value)));
  return value;
}

}  // namespace

// Packs a built executable into the bundle folder, its archive and, if asked, a .deb. The
// executable's own build facts are checked before the output folder is created, so a refused build
// leaves no output. The version in those facts, not an option, names the packages.
int bundleCommand(const BundleOptions& options) {
  const std::string& executablePath = options.executable;
  const std::string& out = options.out;
  const fs::path resources = options.resources;
  const std::string date = options.date.value_or(utcNow("%Y-%m-%d"));

  auto executable = readFile(executablePath);
  if (!executable) return reportFailure(executable.error());
  auto facts = readBuildFacts(*executable);
  if (!facts) return reportFailure(executablePath + ": " + facts.error());
  if (facts->extraCa && !options.allowExtraCa)
    return reportFailure(executablePath + " was built with PLYX_EXTRA_CA: it trusts a demo or test CA and must not "
                         "be shipped; build the release without it");
  if (facts->placeholderKey && !options.allowPlaceholderKey)
    return reportFailure(executablePath + " was built with the placeholder update key: it could never install a "
                         "release; configure the build with -DPLYX_UPDATE_PUBKEY=<the value plyx-release keygen "
                         "printed> (--allow-placeholder-key packs it anyway, for tests)");
  // UNK is the kind of a build not yet assigned to a package type. An executable whose marker
  // cannot be read is refused in the same way as one already set.
  if (auto kind = bundleKindSuffix(*executable); !kind || *kind != "UNK")
    return reportFailure(executablePath + ": not an unpatched build (its bundle-kind marker is already set)");
  if (auto version = SemVer::parse(facts->version); !version)
    return reportFailure("the build's version is not a semantic version: " + version.error());

  std::error_code error;
  fs::create_directories(out, error);
  const fs::path folder = fs::path(out) / kBundleFolderName;
  // The privileged install helper goes into the packages with the executable, built with the same settings.
  std::string helper;
  // Without the option the helper stays an empty string in ReleaseFacts.
  if (options.installHelper) {
    const fs::path helperPath = *options.installHelper;
    auto bytes = readFile(helperPath);
    if (!bytes) return reportFailure(bytes.error());
    auto helperFacts = readBuildFacts(*bytes);
    if (!helperFacts) return reportFailure(helperPath.string() + ": " + helperFacts.error());
    // The executable's CA and key settings were accepted above, so requiring equality holds the
    // helper to the same decision without repeating those tests.
    if (helperFacts->version != facts->version || helperFacts->keyId != facts->keyId ||
        helperFacts->extraCa != facts->extraCa)
      return reportFailure(helperPath.string() + " was built with other settings than " + executablePath +
                           " (version " + helperFacts->version + ", update key " + helperFacts->keyId + ")");
    helper = std::move(*bytes);
  }
  // Shared by the bundle and the .deb, so both are given the same version, date, notes and helper.
  const ReleaseFacts release{facts->version, date, options.notes.value_or("Plyx " + facts->version + "."),
                             std::move(helper)};
  if (auto laid = layOutBundle(resources, folder, *executable, release); !laid)
    return reportFailure(laid.error());
  const fs::path archive = fs::path(out) / bundleArchiveName(facts->version);
  if (auto packed = packFolder(folder, kBundleFolderName, archive); !packed) return reportFailure(packed.error());
  std::printf("bundle %s %s\n%s\n", facts->version.c_str(), folder.c_str(), archive.c_str());
  if (options.deb) {
    const fs::path deb = fs::path(out) / debPackageName(facts->version);
    if (auto built = buildDeb(DebRequest{resources, *executable, release, deb}); !built)
      return reportFailure(built.error());
    std::printf("%s\n", deb.c_str());
  }
  return 0;
}

// Collects the options into a ManifestRequest, merges it with a latest.json already in the folder
// and writes the result back. The file is written after buildManifest succeeds, so a refused
// request leaves the published manifest as it was.
int manifestCommand(const ManifestOptions& options) {
  const std::string& dir = options.dir;
  ManifestRequest request;
  request.version = options.version;
  request.notes = options.notes;
  request.pubDate = options.pubDate.value_or(utcNow("%Y-%m-%dT%H:%M:%SZ"));
  request.baseUrl = options.baseUrl;
  for (const auto& [kind, name] : options.packages) {
    // Only the last part of the given name counts: build/x.deb is looked up as x.deb in the
    // release folder, which is also where checkRelease looks for it.
    const fs::path file = fs::path(dir) / fs::path(name).filename();
    if (!fs::is_regular_file(file)) return reportFailure(file.string() + " is not in the release folder");
    request.packages[kind] = file;
  }
  const fs::path manifestPath = fs::path(dir) / "latest.json";
  // Stays null when there is no latest.json, which buildManifest takes as nothing published yet.
  nlohmann::ordered_json existing;
  // symlink_status does not follow links, so a dangling link still counts as present and goes to
  // the reader instead of passing for a missing file.
  if (std::error_code error; fs::exists(fs::symlink_status(manifestPath, error))) {
    // Merged into the new one, so only a small file of our own: never a link, a FIFO or another user's file.
    auto text = readOwnSmallRegularFile(manifestPath, kMaxManifestSize);
    if (!text) return reportFailure(text.error().message);
    existing = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (existing.is_discarded()) return reportFailure(manifestPath.string() + " is not JSON");
  }
  auto manifest = buildManifest(request, existing);
  if (!manifest) return reportFailure(manifest.error());
  if (auto written = writeFile(manifestPath, manifest->dump(2) + "\n"); !written) return reportFailure(written.error());
  std::printf("%s: version %s\n", manifestPath.c_str(), (*manifest)["version"].get<std::string>().c_str());
  return 0;
}

int verifyCommand(const VerifyOptions& options) {
  auto key = publicKeyArgument(options.pubkey);
  if (!key) return reportFailure(key.error());
  // The fields are given by position and must follow the order in ReleaseCheck; the two flags at
  // the end are both bool, so swapping them would still compile.
  auto checked =
      checkRelease(ReleaseCheck{options.dir, *key, options.running, options.allowExtraCa, options.allowKeyMismatch});
  if (!checked) return reportFailure(checked.error());
  for (const auto& line : *checked) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace plyx::release
