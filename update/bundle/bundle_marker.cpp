/*
 * Writes, reads and checks the JSON marker by which a folder counts as an installed bundle.
 * Reading goes in layers: readBundleMarker checks the file, parseBundleMarker checks the content,
 * and isBundleOf adds the comparison with the expected names and reduces any failure to false. The
 * text writer and the parser must agree on the three keys.
 */
#include "update/bundle/bundle_marker.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/private_file.hpp"

namespace plyx::update {
namespace {

// In bytes, 65536; a text of exactly this size still passes the parser. The limit is applied to
// the file read and again in the parser, which can also be called on text from elsewhere.
constexpr std::size_t maxMarkerSize = 64 * 1024;

UpdateResult<BundleMarker> structureError(std::string what) {
  return updateFailure(UpdateErrorKind::ManifestStructure, "invalid bundle marker: " + std::move(what));
}

// The name is later joined to the bundle folder. A slash could lead out of it, and an absolute
// name would replace it altogether: folder / "/bin/sh" is "/bin/sh". A zero byte would cut the
// name short in system calls.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string bundleMarkerText(const BundleMarker& marker) {
  // ordered_json keeps insertion order, where the plain json type would sort "executable" first.
  // dump throws on a string that is not valid UTF-8.
  nlohmann::ordered_json object;
  object["identifier"] = marker.identifier;
  object["executable"] = marker.executable;
  object["version"] = marker.version;
  return object.dump(2) + "\n";
}

UpdateResult<BundleMarker> parseBundleMarker(std::string_view text) {
  if (text.size() > maxMarkerSize) return structureError("larger than 64 KiB");
  // With exceptions off, a syntax error gives a discarded value, which is not an object either, so
  // both cases end in the failure below.
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return structureError("not a JSON object");
  BundleMarker marker;
  // Each key is paired with the address of its member, so the loop fills marker directly. Other
  // keys in the object are ignored.
  for (auto [key, field] : {std::pair{"identifier", &marker.identifier}, std::pair{"executable", &marker.executable},
                            std::pair{"version", &marker.version}}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return structureError(std::string("missing string `") + key + "`");
    *field = found->get<std::string>();
  }
  // The version has no such check and may be empty.
  if (marker.identifier.empty()) return structureError("empty identifier");
  if (!isPlainFileName(marker.executable)) return structureError("executable is not a plain file name");
  return marker;
}

UpdateResult<BundleMarker> readBundleMarker(const std::filesystem::path& folder) {
  const auto path = folder / bundleMarkerFileName;
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and is left to the
  // read below to judge.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
    return updateFailure(UpdateErrorKind::Io, "no bundle marker at " + path.string());
  // A regular file of at most the marker's size: a FIFO or a device there is no marker.
  const auto text = readSmallRegularFile(path, maxMarkerSize);
  if (!text) return updateFailure(UpdateErrorKind::Io, text.error().message);
  return parseBundleMarker(*text);
}

UpdateResult<void> writeBundleMarker(const std::filesystem::path& folder, const BundleMarker& marker) {
  const auto path = folder / bundleMarkerFileName;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bundleMarkerText(marker);
  // Closing flushes the buffer, so the stream state tested next also covers a failure at that
  // point, besides a failed open or write.
  file.close();
  if (!file) return updateFailure(UpdateErrorKind::Io, "cannot write " + path.string());
  return {};
}

bool isBundleOf(const std::filesystem::path& folder, std::string_view identifier, std::string_view executableName) {
  const auto marker = readBundleMarker(folder);
  if (!marker || marker->identifier != identifier) return false;
  // An empty executableName skips this comparison, and the marker's own name is then used alone.
  if (!executableName.empty() && marker->executable != executableName) return false;
  std::error_code error;
  // The parser has already ensured a plain name, so this looks directly inside the folder. An
  // error gives false.
  return std::filesystem::is_regular_file(folder / marker->executable, error);
}

}  // namespace plyx::update
