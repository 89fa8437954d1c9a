/*
 * Verifies a finished release folder by taking the manifest and packages through the update code
 * and then looking inside the packages. checkRelease reads latest.json, finds the app and deb
 * entries, and verifies a package's signature before opening it. checkBundleArchive unpacks the
 * archive into a scratch folder, while checkDeb reads members in memory; both end in
 * checkExecutable, which compares the facts built into the executable with the shared Expected
 * values. The first failure ends the run, and PLYX_TRY passes inner errors up.
 */
#include "tools/release/release_check.hpp"

#include <cstdlib>
#include <span>
#include <utility>

#include "core/try.hpp"
#include "tools/release/archive_members.hpp"
#include "tools/release/build_facts.hpp"
#include "tools/release/bundle_layout.hpp"
#include "tools/release/deb_package.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/manifest_writer.hpp"
#include "tools/release/update_key.hpp"
#include "update/install/archive_extract.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/checker.hpp"
#include "update/manifest.hpp"
#include "update/verify/minisign.hpp"

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

// Owns a temporary folder and removes it with its contents on destruction, so early returns in
// checkBundleArchive clean up too.
class ScratchFolder {
 public:
  static ToolResult<ScratchFolder> make() {
    // mkdtemp replaces the six X characters in this buffer with a unique suffix, so the string
    // must be writable and afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "plyx-release-check-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return toolFailure("cannot make a scratch folder");
    return ScratchFolder(pattern);
  }
  // The source is left with an empty path, which its destructor skips; otherwise the folder would
  // be deleted while the new owner still uses it.
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ~ScratchFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A view without a copy: the string must outlive the span and stay unmodified meanwhile.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What every package's executable is held to.
struct Expected {
  std::string version;
  std::string keyId;  // of the public key the release is checked with
  bool allowExtraCa = false;
  bool allowKeyMismatch = false;
};

// The executable's own facts must agree with the package around it.
ToolResult<void> checkExecutable(std::string_view executable, const Expected& expected, std::string_view expectedKind) {
  const BuildFacts facts = PLYX_TRY(readBuildFacts(executable));
  const std::string& version = expected.version;
  if (facts.version != version)
    return toolFailure("its executable was built as version " + facts.version + ", not " + version);
  if (facts.extraCa && !expected.allowExtraCa)
    return toolFailure("its executable was built with PLYX_EXTRA_CA (a demo or test build)");
  // With allowKeyMismatch set, the executable may trust another key, but the package signature is
  // still verified with the given one in checkRelease.
  if (!expected.allowKeyMismatch) PLYX_TRY(checkTrustsKey(facts, expected.keyId));
  const std::string kind = PLYX_TRY(bundleKindSuffix(executable));
  if (kind != expectedKind) return toolFailure("its executable's bundle kind is " + kind + ", not " + std::string(expectedKind));
  return {};
}

ToolResult<void> checkBundleArchive(const std::string& package, const Expected& expected) {
  const std::string& version = expected.version;
  const ScratchFolder scratch = PLYX_TRY(ScratchFolder::make());
  const fs::path bundle = scratch.path() / "bundle";
  std::error_code error;
  fs::create_directory(bundle, error);
  if (auto unpacked = update::extractPackage(bytesOf(package), bundle); !unpacked)
    return toolFailure("the shell could not unpack it: " + unpacked.error().message);
  auto marker = update::readBundleMarker(bundle);
  if (!marker) return toolFailure("it holds no marked bundle folder: " + marker.error().message);
  if (marker->identifier != kIdentifier) return toolFailure("its bundle is of " + marker->identifier);
  if (marker->version != version)
    return toolFailure("its bundle is version " + marker->version + ", the manifest announces " + version);
  if (!update::isBundleOf(bundle, kIdentifier, kExecutableName))
    return toolFailure("its bundle lacks the executable " + std::string(kExecutableName));
  const std::string executable = PLYX_TRY(readFile(bundle / kExecutableName));
  // The archive carries the executable with its bundle kind still unset, which reads UNK; the copy
  // in a .deb must read DEB.
  return checkExecutable(executable, expected, "UNK");
}

// The value of a field of a Debian control file (first line only), or nothing.
std::optional<std::string> controlField(const std::string& control, std::string_view name) {
  // The newline put before both key and text ties the match to the start of a line, the first line
  // included, so Version is not found inside a longer name such as X-Version. For the line
  // "Version: 1.2.0" the slice after the colon is " 1.2.0", trimmed to "1.2.0".
  const std::string key = "\n" + std::string(name) + ":";
  const std::string text = "\n" + control;
  const auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size();
  const auto end = text.find('\n', start);
  std::string value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const auto first = value.find_first_not_of(" \t");
  const auto last = value.find_last_not_of(" \t");
  // A field that is present but blank gives an empty string, distinct from the nullopt of a
  // missing field.
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// Scripts dpkg would run as root when installing or removing the package.
constexpr std::string_view kMaintainerScripts[] = {"preinst", "postinst", "prerm", "postrm", "config"};

ToolResult<void> checkDeb(const std::string& package, const Expected& expected) {
  const std::string& version = expected.version;
  const auto parts = PLYX_TRY(archiveMemberNames(package));
  std::string control, data;
  // The suffix depends on the compression, as in control.tar.gz or data.tar.xz, so the members are
  // matched by prefix and their actual names kept for reading.
  for (const auto& name : parts) {
    if (name.starts_with("control.tar")) control = name;
    if (name.starts_with("data.tar")) data = name;
  }
  if (control.empty() || data.empty()) return toolFailure("it is not a Debian package");
  auto members = PLYX_TRY(readArchiveMembers(package, {control, data}));
  const auto controlNames = PLYX_TRY(archiveMemberNames(members[control]));
  for (const auto script : kMaintainerScripts)
    if (controlNames.contains(std::string(script)))
      return toolFailure("it carries a maintainer script (" + std::string(script) + "), which dpkg would run as root");
  auto controlFile = PLYX_TRY(readArchiveMembers(members[control], {"control"}));
  const std::string& fields = controlFile["control"];
  const std::pair<std::string_view, std::string> wanted[] = {
      {"Package", std::string(kExecutableName)}, {"Architecture", std::string(kDebArchitecture)},
      {"Version", debianVersion(version)}};
  // A missing field is nullopt, which compares unequal to the wanted text, so absence fails like a
  // wrong value.
  for (const auto& [name, value] : wanted)
    if (controlField(fields, name) != value)
      return toolFailure("its control file does not say " + std::string(name) + ": " + value);
  const std::string bundle(kDebBundleFolder);
  const std::string executablePath = bundle + "/" + std::string(kExecutableName);
  const std::string markerPath = bundle + "/" + std::string(update::bundleMarkerFileName);
  auto files = PLYX_TRY(readArchiveMembers(members[data], {executablePath, markerPath}));
  if (!files.contains(executablePath)) return toolFailure("it holds no /" + executablePath);
  // The marker is optional in a .deb, but one that is there must parse and carry the announced
  // version.
  if (files.contains(markerPath)) {
    auto marker = update::parseBundleMarker(files[markerPath]);
    if (!marker || marker->version != version) return toolFailure("its bundle marker does not say version " + version);
  }
  return checkExecutable(files[executablePath], expected, "DEB");
}

}  // namespace

ToolResult<std::vector<std::string>> checkRelease(const ReleaseCheck& check) {
  const std::string text = PLYX_TRY(readFile(check.folder / "latest.json"));
  // With exceptions turned off, bad JSON yields a discarded value, tested on the next line.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return toolFailure("latest.json is not JSON");
  auto release = update::readManifest(json);
  if (!release) return toolFailure("the shell would not read latest.json: " + release.error().message);
  const std::string version = release->version.toString();
  if (check.running) {
    auto running = SemVer::parse(*check.running);
    if (!running) return toolFailure("the running version \"" + *check.running + "\" is not a semantic version");
    if (!update::isUpdate(*running, *release))
      return toolFailure("the release " + version + " is not newer than " + running->toString() +
                         ": a shell at that version would not install it");
  }
  // std::get<0> below takes the static form, so another form has to be turned away first.
  if (!release->isStatic()) return toolFailure("latest.json is not in the static form (no platforms)");
  const auto& platforms = std::get<0>(release->packages);
  const Expected expected{version, PLYX_TRY(publicKeyId(check.pubkey)), check.allowExtraCa, check.allowKeyMismatch};

  std::vector<std::string> checked;
  for (const std::string kind : {"app", "deb"}) {
    const auto entry = platforms.find(platformKeyFor(kind));
    // A release may offer one kind alone; the check after the loop refuses one with neither.
    if (entry == platforms.end()) continue;
    const std::string& url = entry->second.url;
    // A URL ending in 1.2.0/x.deb gives x.deb. Without a slash, npos + 1 wraps to 0 and the whole
    // text is the name.
    const std::string fileName = url.substr(url.find_last_of('/') + 1);
    const std::string label = platformKeyFor(kind) + " (" + fileName + ")";
    if (!url.starts_with("https://")) return toolFailure(label + ": its URL is not https: " + url);
    auto package = readFile(check.folder / fileName);
    if (!package) return toolFailure(label + ": " + package.error());
    // The signature comes before the content checks so that unpacking and parsing work on bytes
    // the key has vouched for.
    if (auto verified = update::verifySignature(bytesOf(*package), entry->second.signature, check.pubkey); !verified)
      return toolFailure(label + ": " + verified.error().message);
    auto content = kind == "app" ? checkBundleArchive(*package, expected) : checkDeb(*package, expected);
    if (!content) return toolFailure(label + ": " + content.error());
    checked.push_back(label + ": signature good, bundle " + version);
  }
  if (checked.empty())
    return toolFailure("latest.json offers no Linux package (" + platformKeyFor("app") + " or " + platformKeyFor("deb") + ")");
  return checked;
}

}  // namespace plyx::release
