/*
 * Provides the steps for checking that a package's shell accepts a given signing key: telling the
 * package kind from the name, extracting the executable, turning a public key into its id, and
 * comparing that id with the build facts. The functions do not call one another; the caller hands
 * results from one to the next. Packages are read from memory.
 */
#include "tools/release/update_key.hpp"

#include "core/try.hpp"
#include "tools/release/archive_members.hpp"
#include "tools/release/bundle_layout.hpp"
#include "tools/release/deb_package.hpp"
#include "update/verify/minisign_format.hpp"

namespace plyx::release {

// The suffix match is case-sensitive, and any other name gives nullopt.
std::optional<PackageKind> packageKindOfName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.ends_with(".tar.gz")) return PackageKind::app;
  if (name.ends_with(".deb")) return PackageKind::deb;
  return std::nullopt;
}

ToolResult<std::string> packagedExecutable(std::string_view package, PackageKind kind) {
  const std::string executableName(kExecutableName);
  if (kind == PackageKind::deb) {
    // A .deb is an archive within an archive: its data member is read out first, then searched for
    // the executable. Exactly one such member is required because data.begin() is taken below
    // without a further choice.
    const auto parts = PLYX_TRY(archiveMemberNames(package, "data.tar"));
    if (parts.size() != 1) return toolFailure("it is not a Debian package (no single data.tar)");
    const auto data = PLYX_TRY(readArchiveMembers(package, parts));
    const std::string path = std::string(kDebBundleFolder) + "/" + executableName;
    auto files = PLYX_TRY(readArchiveMembers(data.begin()->second, {path}));
    if (!files.contains(path)) return toolFailure("it holds no /" + path);
    return std::move(files[path]);
  }
  const auto names = PLYX_TRY(archiveMemberNames(package));
  std::set<std::string> executables;
  for (const auto& name : names) {
    const auto slash = name.find('/');
    // The top folder's name is not known here, so anything exactly one level deep matches:
    // "app/plyx-desktop" does, while "app/bin/plyx-desktop" leaves "bin/plyx-desktop" after the
    // first slash and does not.
    if (slash != std::string::npos && name.substr(slash + 1) == executableName) executables.insert(name);
  }
  // Two top folders that both hold the executable are refused, as neither can be preferred.
  if (executables.size() != 1) return toolFailure("it holds no single <bundle>/" + executableName);
  auto files = PLYX_TRY(readArchiveMembers(package, executables));
  return std::move(files.begin()->second);
}

ToolResult<std::string> publicKeyId(std::string_view pubkeySetting) {
  auto text = update::decodeMinisignFileText(pubkeySetting);
  if (!text) return toolFailure("the public key is not base64 of a key file: " + text.error().message);
  auto key = update::parseMinisignPublicKey(*text);
  if (!key) return toolFailure("the public key is not a minisign public key: " + key.error().message);
  // Gives the id as text, the form checkTrustsKey compares.
  return keyIdText(key->keyId);
}

ToolResult<void> checkTrustsKey(const BuildFacts& facts, std::string_view keyId) {
  // Tested before the ids, so a placeholder build is refused whatever id its facts carry.
  if (facts.placeholderKey)
    return toolFailure("its shell was built with the placeholder update key: it could never install a release "
                       "signed with key " + std::string(keyId));
  // Compares text exactly, so both ids must be spelled the same way, letter case included.
  if (facts.keyId != keyId)
    return toolFailure("its shell trusts the update key " + facts.keyId + ", not " + std::string(keyId) +
                       ": it could never install a release signed with " + std::string(keyId));
  return {};
}

}  // namespace plyx::release
