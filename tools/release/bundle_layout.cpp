/*
 * Builds the Linux bundle folder from the executable's bytes, the release facts and the packaging
 * resources. layOutBundle writes the program files and the marker, then calls installDesktopFiles
 * with the folder as prefix; that function also works alone for any other prefix. Each step
 * returns at the first failure, and files already written stay where they are.
 */
#include "tools/release/bundle_layout.hpp"

#include "core/try.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/release_notes.hpp"
#include "update/bundle/bundle_marker.hpp"

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

// Creates missing parent folders first, so callers can name a deep target path directly. The mode
// is given explicitly and not taken from the source file.
ToolResult<void> copyInto(const fs::path& from, const fs::path& to, fs::perms mode = fs::perms(0644)) {
  const std::string content = PLYX_TRY(readFile(from));
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) return toolFailure("cannot make " + to.parent_path().string() + ": " + error.message());
  return writeFile(to, content, mode);
}

std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
  // Continues the search behind the inserted value, so a value that contains the placeholder
  // itself is not expanded again and cannot loop forever.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

// The release description, indented as the metainfo template's <description>.
std::string releaseDescription(std::string_view notes) {
  std::string indented;
  const std::string markup = notesAsAppStream(notes);
  for (std::size_t start = 0; start < markup.size();) {
    const auto end = markup.find('\n', start);
    // The line break goes before each line but the first, so "a\nb\n" becomes two indented lines
    // without a trailing break, ready to stand in the template.
    indented += (indented.empty() ? "        " : "\n        ") + markup.substr(start, end - start);
    start = end + 1;
  }
  return indented;
}

ToolResult<void> installDesktopFiles(const fs::path& resources, const fs::path& prefix, const ReleaseFacts& release) {
  const std::string id(kIdentifier);
  PLYX_TRY(copyInto(resources / (id + ".desktop"), prefix / "share/applications" / (id + ".desktop")));
  const std::string metainfo = PLYX_TRY(readFile(resources / (id + ".metainfo.xml.in")));
  const fs::path metainfoPath = prefix / "share/metainfo" / (id + ".metainfo.xml");
  std::error_code error;
  fs::create_directories(metainfoPath.parent_path(), error);
  // The description is filled in last, so release notes that happen to mention "@VERSION@" or
  // "@DATE@" keep that text as written.
  const std::string filled = replaced(replaced(replaced(metainfo, "@VERSION@", release.version), "@DATE@", release.date),
                                      "@RELEASE_DESCRIPTION@", releaseDescription(release.notes));
  if (auto written = writeFile(metainfoPath, filled); !written)
    return written;
  const fs::path hicolor = prefix / "share/icons/hicolor";
  // Each size needs its own source image: 16 copies icons/16.png to
  // share/icons/hicolor/16x16/apps, renamed to the identifier. A missing image fails the whole
  // call.
  for (const int size : kIconSizes) {
    const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
    if (auto copied = copyInto(resources / "icons" / (std::to_string(size) + ".png"),
                               hicolor / dimension / "apps" / (id + ".png"));
        !copied)
      return copied;
  }
  return copyInto(resources / "icons" / (id + ".svg"), hicolor / "scalable/apps" / (id + ".svg"));
}

ToolResult<void> layOutBundle(const fs::path& resources, const fs::path& folder, std::string_view executable,
                              const ReleaseFacts& release) {
  std::error_code error;
  // Refusing an existing folder keeps old files from mixing with new ones. A later failure leaves
  // the folder partly filled, so it has to be removed before another try.
  if (fs::exists(folder, error)) return toolFailure(folder.string() + " already exists");
  // create_directories also returns false when the folder is already there, which the check above
  // has ruled out.
  if (!fs::create_directories(folder, error)) return toolFailure("cannot make " + folder.string() + ": " + error.message());
  if (auto written = writeFile(folder / kExecutableName, executable, fs::perms(0755)); !written) return written;
  // Empty bytes mean that this build has no helper; then no file is written, not an empty
  // executable one.
  if (!release.installHelper.empty())
    if (auto written = writeFile(folder / kInstallHelperName, release.installHelper, fs::perms(0755)); !written)
      return written;
  // The marker repeats the identifier, executable name and version used for the other files, so
  // these must stay in step.
  const update::BundleMarker marker{std::string(kIdentifier), std::string(kExecutableName), release.version};
  // The marker code has its own error type, so only its message is carried over into a tool
  // failure.
  if (auto written = update::writeBundleMarker(folder, marker); !written) return toolFailure(written.error().message);
  if (auto copied = copyInto(resources / "install-user.sh", folder / "install-user.sh", fs::perms(0755)); !copied)
    return copied;
  return installDesktopFiles(resources, folder, release);
}

std::string bundleArchiveName(std::string_view version) {
  return std::string(kExecutableName) + "_" + std::string(version) + "_linux-x86_64.tar.gz";
}

std::string debPackageName(std::string_view version) {
  return std::string(kExecutableName) + "_" + std::string(version) + "_amd64.deb";
}

}  // namespace plyx::release
