#pragma once
// Bundles and update packages for installation tests: folder snapshots,
// archives made by GNU tar or by a script, and leftover temporary folders.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace plyx::test {

struct TreeNode {
  char type = 'f';      // f file, d directory, l symbolic link
  std::string content;  // file data or link target
  unsigned mode = 0;    // permission bits including set-id and sticky (not for links)
  bool operator==(const TreeNode&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeNode>;  // by path relative to the root

// Everything below `root` (not the root itself), links not followed.
TreeSnapshot snapshotTree(const std::filesystem::path& root);

// Makes files under `root` from "path" -> content ("path/" makes a folder).
void makeTree(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// `tar -czf` of `parent/top` with GNU tar in the given --format (gnu, pax, ustar).
std::vector<std::uint8_t> gnuTarPackage(const std::filesystem::path& parent, const std::string& top,
                                        const std::string& format = "gnu");

// Archives written by tests/support/make_tar.py, one per JSON entry list (one
// interpreter start for all of them).
std::vector<std::vector<std::uint8_t>> scriptedPackages(const std::filesystem::path& scratch,
                                                        const std::vector<std::string>& entryLists,
                                                        const std::string& format = "gnu");
// One such archive.
std::vector<std::uint8_t> scriptedPackage(const std::filesystem::path& scratch, const std::string& entriesJson,
                                          const std::string& format = "gnu");

// The app identifier and executable name the install tests' bundles carry.
inline constexpr const char* testIdentifier = "com.plyxapp.desktop";
inline constexpr const char* testExecutable = "plyx-desktop";

// Makes `folder` a bundle of the test app: its marker and an executable.
void markBundle(const std::filesystem::path& folder, const std::string& executableContent = "exe",
                const std::string& identifier = testIdentifier);

// The marker's text for the test app.
std::string testMarkerText(const std::string& identifier = testIdentifier);

// The JSON entry list `entriesJson` (for scriptedPackage) with the marker
// and the executable of the test app under `top` put first.
std::string withMarkerEntries(const std::string& entriesJson, const std::string& top = "Plyx.app");

// `snapshot` with the two nodes withMarkerEntries() adds.
TreeSnapshot withMarkerNodes(TreeSnapshot snapshot);

// Names in `folder` that begin with shell_current_app or shell_updated_app,
// with or without a leading dot.
std::vector<std::string> leftoverInstallFolders(const std::filesystem::path& folder);

// Sets TMPDIR for the life of the object and restores the earlier value.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder);
  ~ScopedTmpdir();

 private:
  bool had_ = false;
  std::string previous_;
};

}  // namespace plyx::test
