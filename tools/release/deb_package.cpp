#include "tools/release/deb_package.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "tools/release/build_facts.hpp"
#include "tools/release/bundle_layout.hpp"
#include "tools/release/file_io.hpp"
#include "update/bundle/bundle_marker.hpp"

extern char** environ;

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

// Runs a program to its end; true when it exited with 0. Its output goes to ours.
bool runProgram(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string controlText(std::string_view version) {
  return "Package: plyx-desktop\n"
         "Version: " + debianVersion(version) + "\n"
         "Architecture: amd64\n"
         "Maintainer: Plyx <desktop@plyx.app>\n"
         "Depends: libgtk-3-0, libwebkit2gtk-4.1-0, libcurl4, libsodium23, libarchive13, libpcre2-8-0\n"
         "Section: net\n"
         "Priority: optional\n"
         "Description: Plyx desktop shell\n"
         " The hosted Plyx application in its own window, with a native menu;\n"
         " updates are installed in the background at every start.\n";
}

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

}  // namespace

std::string debianVersion(std::string_view semanticVersion) {
  std::string result(semanticVersion);
  const auto build = result.find('+');
  const auto dash = result.find('-');
  if (dash != std::string::npos && (build == std::string::npos || dash < build)) result[dash] = '~';
  return result;
}

ToolResult<void> buildDeb(const fs::path& resources, std::string_view executable, std::string_view version,
                          std::string_view date, const fs::path& debPath) {
  auto patched = withBundleKind(std::string(executable), "DEB");
  if (!patched) return std::unexpected(patched.error());

  std::string scratchTemplate = (debPath.parent_path() / ".deb-root-XXXXXX").string();
  if (!::mkdtemp(scratchTemplate.data())) return toolFailure("cannot make a scratch folder beside " + debPath.string());
  const ScratchFolder scratch{fs::path(scratchTemplate)};
  const fs::path root = scratch.path();
  std::error_code error;
  fs::permissions(root, fs::perms(0755), error);

  const fs::path bundle = root / kDebBundleFolder;
  fs::create_directories(bundle, error);
  if (auto written = writeFile(bundle / kExecutableName, *patched, fs::perms(0755)); !written) return written;
  const update::BundleMarker marker{std::string(kIdentifier), std::string(kExecutableName), std::string(version)};
  if (auto written = update::writeBundleMarker(bundle, marker); !written) return toolFailure(written.error().message);
  fs::create_directories(root / "usr/bin", error);
  fs::create_symlink(fs::path("../lib/plyx-desktop") / kExecutableName, root / "usr/bin" / kExecutableName, error);
  if (error) return toolFailure("cannot make the launcher link: " + error.message());
  if (auto desktop = installDesktopFiles(resources, root / "usr", version, date); !desktop) return desktop;
  fs::create_directories(root / "DEBIAN", error);
  if (auto written = writeFile(root / "DEBIAN/control", controlText(version)); !written) return written;
  // Folders made above carry the umask's bits; a package's folders are 0755.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms(0755), error);

  // dpkg-deb writes its output by name: into a folder only we can enter, and
  // from there into place through a temporary name nobody else prepared.
  std::string outputTemplate = (debPath.parent_path() / ".deb-out-XXXXXX").string();
  if (!::mkdtemp(outputTemplate.data())) return toolFailure("cannot make a scratch folder beside " + debPath.string());
  const ScratchFolder output{fs::path(outputTemplate)};
  const fs::path built = output.path() / debPath.filename();
  if (!runProgram({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root.string(), built.string()}))
    return toolFailure("dpkg-deb could not build " + debPath.string());
  auto content = readFile(built);
  if (!content) return std::unexpected(content.error());
  return writeFile(debPath, *content);
}

}  // namespace plyx::release
