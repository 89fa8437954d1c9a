#include "tools/release/deb_package.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/try.hpp"
#include "tools/release/build_facts.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/release_notes.hpp"
#include "tools/release/run_program.hpp"
#include "update/bundle/bundle_marker.hpp"

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMaintainer = "Plyx <desktop@plyx.app>";
constexpr std::string_view kDocFolder = "usr/share/doc/plyx-desktop";

// Programs the shell runs besides the libraries it links: the engine's web
// process sandbox (bubblewrap, xdg-dbus-proxy) and the administrator step of
// an update (pkexec).
constexpr std::string_view kRuntimePackages = "bubblewrap, xdg-dbus-proxy, pkexec";
// Libraries the shell loads only when it needs them, which dpkg-shlibdeps
// cannot see: libarchive, to unpack an update (update/install/archive_library.hpp);
// 3.2.1 is the oldest version with every function it takes.
constexpr std::string_view kLoadedLibraryPackages = "libarchive13 (>= 3.2.1)";

// Packaging files copied into the package as they are (or gzip-compressed),
// besides the bundle folder and the desktop files. Files another part of the
// shell needs in the package go here.
struct PackagedFile {
  std::string_view resource;     // in the packaging folder
  std::string_view destination;  // in the package
  bool compressed = false;
};
constexpr PackagedFile kPackagedFiles[] = {
    {"copyright", "usr/share/doc/plyx-desktop/copyright"},
    {"plyx-desktop.1", "usr/share/man/man1/plyx-desktop.1.gz", true},
};

class ScratchFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// gzip -9n: the maximum compression, no name and no time stamp, so the same input gives the same bytes.
ToolResult<std::string> gzipped(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return toolFailure("cannot compress: zlib refused");
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return toolFailure("cannot compress: zlib failed");
  return out;
}

// "Tue, 01 Dec 2026 00:00:00 +0000" for a YYYY-MM-DD date.
std::string changelogDate(std::string_view date) {
  std::tm day{};
  const std::string text(date);
  if (!::strptime(text.c_str(), "%Y-%m-%d", &day)) return "Thu, 01 Jan 1970 00:00:00 +0000";
  const std::time_t at = ::timegm(&day);
  gmtime_r(&at, &day);
  char formatted[64];
  std::strftime(formatted, sizeof formatted, "%a, %d %b %Y %H:%M:%S +0000", &day);
  return formatted;
}

std::string changelogText(const ReleaseFacts& release) {
  std::string text = std::string(kExecutableName) + " (" + debianVersion(release.version) + ") stable; urgency=medium\n\n";
  for (const auto& line : notesAsChangelogLines(release.notes)) text += line + "\n";
  text += "\n -- " + std::string(kMaintainer) + "  " + changelogDate(release.date) + "\n";
  return text;
}

ToolResult<void> writeInto(const fs::path& root, std::string_view destination, std::string_view content,
                           fs::perms mode = fs::perms(0644)) {
  const fs::path path = root / destination;
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return toolFailure("cannot make " + path.parent_path().string() + ": " + error.message());
  return writeFile(path, content, mode);
}

// Lays out the package's files under `root`.
ToolResult<void> layOutTree(const fs::path& root, const DebRequest& request, std::string_view executable) {
  const std::string bundle(kDebBundleFolder);
  const std::string executablePath = bundle + "/" + std::string(kExecutableName);
  PLYX_TRY(writeInto(root, executablePath, executable, fs::perms(0755)));
  const update::BundleMarker marker{std::string(kIdentifier), std::string(kExecutableName), request.release.version};
  if (auto written = update::writeBundleMarker(root / bundle, marker); !written) return toolFailure(written.error().message);
  std::error_code error;
  fs::create_directories(root / "usr/bin", error);
  fs::create_symlink(fs::path("../lib/plyx-desktop") / kExecutableName, root / "usr/bin" / kExecutableName, error);
  if (error) return toolFailure("cannot make the launcher link: " + error.message());
  PLYX_TRY(installDesktopFiles(request.resources, root / "usr", request.release));
  if (!request.release.installHelper.empty()) {
    // The helper pkexec runs, and the polkit action that names it (and the app in its message).
    const std::string helperPath = bundle + "/" + std::string(kInstallHelperName);
    PLYX_TRY(writeInto(root, helperPath, request.release.installHelper, fs::perms(0755)));
    std::string policy = PLYX_TRY(readFile(request.resources / (std::string(kIdentifier) + ".install-helper.policy.in")));
    const std::string placeholder = "@PLYX_INSTALL_HELPER_PATH@";
    for (auto at = policy.find(placeholder); at != std::string::npos; at = policy.find(placeholder, at))
      policy.replace(at, placeholder.size(), "/" + helperPath);
    PLYX_TRY(writeInto(root, "usr/share/polkit-1/actions/" + std::string(kIdentifier) + ".install-helper.policy", policy));
  }
  for (const auto& file : kPackagedFiles) {
    std::string content = PLYX_TRY(readFile(request.resources / file.resource));
    // The copyright notice carries the release's year.
    for (auto at = content.find("@YEAR@"); at != std::string::npos; at = content.find("@YEAR@", at))
      content.replace(at, 6, request.release.date.substr(0, 4));
    if (file.compressed) content = PLYX_TRY(gzipped(content));
    PLYX_TRY(writeInto(root, file.destination, content));
  }
  const std::string changelog = PLYX_TRY(gzipped(changelogText(request.release)));
  return writeInto(root, std::string(kDocFolder) + "/changelog.Debian.gz", changelog);
}

// The regular files under `root`, relative and sorted, and their size in KiB as dpkg counts it.
std::pair<std::vector<std::string>, std::uintmax_t> regularFiles(const fs::path& root) {
  std::vector<std::string> files;
  std::uintmax_t kib = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      ++kib;
    } else if (it->is_regular_file()) {
      files.push_back(fs::relative(it->path(), root).generic_string());
      kib += (it->file_size() + 1023) / 1024;
    }
  }
  std::sort(files.begin(), files.end());
  return {files, kib};
}

// The packages the executable's shared libraries come from, with the versions
// its symbols need, as dpkg-shlibdeps finds them (it wants a debian/ folder).
ToolResult<std::string> sharedLibraryDepends(const fs::path& scratch, const fs::path& executable) {
  std::error_code error;
  fs::create_directories(scratch / "debian", error);
  PLYX_TRY(writeFile(scratch / "debian/control", "Source: plyx-desktop\n\nPackage: plyx-desktop\nArchitecture: amd64\n"));
  auto found = runProgram({{"dpkg-shlibdeps", "-O", "-e" + executable.string()}, scratch});
  if (!found) return toolFailure("cannot compute the package's dependencies: " + found.error());
  constexpr std::string_view prefix = "shlibs:Depends=";
  const auto at = found->find(prefix);
  if (at == std::string::npos) return toolFailure("dpkg-shlibdeps found no shared library dependencies");
  const auto end = found->find('\n', at);
  return found->substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

std::string controlText(std::string_view version, std::string_view depends, std::uintmax_t installedKib) {
  return "Package: " + std::string(kExecutableName) + "\n"
         "Version: " + debianVersion(version) + "\n"
         "Architecture: " + std::string(kDebArchitecture) + "\n"
         "Maintainer: " + std::string(kMaintainer) + "\n"
         "Installed-Size: " + std::to_string(installedKib) + "\n"
         "Depends: " + std::string(depends) + "\n"
         "Section: net\n"
         "Priority: optional\n"
         "Homepage: https://plyx.app/\n"
         "Description: Plyx desktop shell\n"
         " The hosted Plyx application in its own window, with a native menu;\n"
         " updates are installed in the background at every start.\n";
}

}  // namespace

std::string debianVersion(std::string_view semanticVersion) {
  std::string result(semanticVersion);
  const auto build = result.find('+');
  const auto dash = result.find('-');
  if (dash != std::string::npos && (build == std::string::npos || dash < build)) result[dash] = '~';
  return result + "-1";
}

ToolResult<void> buildDeb(const DebRequest& request) {
  const std::string patched = PLYX_TRY(withBundleKind(std::string(request.executable), "DEB"));

  // Absolute: the packaging programs run inside the scratch folder.
  std::string scratchTemplate = (fs::absolute(request.debPath).parent_path() / ".deb-build-XXXXXX").string();
  if (!::mkdtemp(scratchTemplate.data()))
    return toolFailure("cannot make a scratch folder beside " + request.debPath.string());
  const ScratchFolder scratch{fs::path(scratchTemplate)};
  const fs::path root = scratch.path() / "root";
  std::error_code error;
  fs::create_directory(root, error);
  PLYX_TRY(layOutTree(root, request, patched));

  const std::string depends = PLYX_TRY(sharedLibraryDepends(scratch.path(), root / kDebBundleFolder / kExecutableName));
  const auto [files, installedKib] = regularFiles(root);
  std::vector<std::string> md5sum{"md5sum", "--"};
  md5sum.insert(md5sum.end(), files.begin(), files.end());
  auto sums = runProgram({md5sum, root});
  if (!sums) return toolFailure("cannot list the package's checksums: " + sums.error());

  fs::create_directories(root / "DEBIAN", error);
  PLYX_TRY(writeFile(root / "DEBIAN/control",
                     controlText(request.release.version,
                                 depends + ", " + std::string(kLoadedLibraryPackages) + ", " + std::string(kRuntimePackages),
                                 installedKib)));
  PLYX_TRY(writeFile(root / "DEBIAN/md5sums", *sums));
  // Folders made above carry the umask's bits; a package's folders are 0755.
  fs::permissions(root, fs::perms(0755), error);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms(0755), error);

  // dpkg-deb writes its output by name: into a folder only we can enter, and
  // from there into place through a temporary name nobody else prepared.
  std::string outputTemplate = (request.debPath.parent_path() / ".deb-out-XXXXXX").string();
  if (!::mkdtemp(outputTemplate.data()))
    return toolFailure("cannot make a scratch folder beside " + request.debPath.string());
  const ScratchFolder output{fs::path(outputTemplate)};
  const fs::path built = output.path() / request.debPath.filename();
  auto ran = runProgram({{"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root.string(), built.string()}});
  if (!ran) return toolFailure("cannot build " + request.debPath.string() + ": " + ran.error());
  const std::string content = PLYX_TRY(readFile(built));
  return writeFile(request.debPath, content);
}

}  // namespace plyx::release
