/*
 * Builds bundle folders and packages for update tests and captures trees in a form that can be
 * compared with ==. Trees are written from path-to-content maps, marked as bundles, and packed by
 * the system tar or, for hand-written entry lists, by a Python script. The marker helpers come in
 * pairs, so an expected snapshot can be derived for a package made from entries. Failed external
 * commands throw with their output.
 */
#include "tests/support/bundle_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/scratch_folder.hpp"
#include "update/bundle/bundle_marker.hpp"

#include <nlohmann/json.hpp>

namespace plyx::test {
namespace fs = std::filesystem;

TreeSnapshot snapshotTree(const fs::path& root) {
  TreeSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    struct stat st{};
    // lstat looks at a link itself, so a symlink is recorded by its target text instead of the
    // content behind it.
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
    TreeNode node;
    if (S_ISLNK(st.st_mode)) {
      node = {'l', fs::read_symlink(path).string(), 0};
    } else if (S_ISDIR(st.st_mode)) {
      // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky:
      // 0040755 becomes 0755.
      node = {'d', "", static_cast<unsigned>(st.st_mode & 07777)};
    } else {
      node = {'f', readFile(path), static_cast<unsigned>(st.st_mode & 07777)};
    }
    snapshot[fs::relative(path, root).string()] = node;
  }
  return snapshot;
}

void makeTree(const fs::path& root, const std::map<std::string, std::string>& files) {
  fs::create_directories(root);
  for (const auto& [relative, content] : files) {
    const fs::path path = root / relative;
    // A trailing slash asks for a directory, which is the way to get an empty one; the content is
    // then ignored.
    if (relative.ends_with('/')) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    writeFile(path, content);
  }
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
  const std::string text = readFile(file);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> gnuTarPackage(const fs::path& parent, const std::string& top, const std::string& format) {
  // The archive is written beside `top`, not inside it, so tar does not pack its own output. It is
  // removed after reading, leaving `parent` as it was.
  const fs::path output = parent / (top + "." + format + ".tar.gz");
  const auto outcome = runCommand({"tar", "--format=" + format, "-czf", output.string(), "-C", parent.string(), top});
  if (outcome.status != 0) throw std::runtime_error("tar failed: " + outcome.output);
  auto bytes = readBytes(output);
  fs::remove(output);
  return bytes;
}

std::vector<std::vector<std::uint8_t>> scriptedPackages(const fs::path& scratch,
                                                        const std::vector<std::string>& entryLists,
                                                        const std::string& format) {
  const fs::path folder = scratch / "scripted-packages";
  fs::create_directories(folder);
  std::string json = "[";
  // Each list is already JSON text and is joined unparsed: lists A and B give [A,B].
  for (std::size_t i = 0; i < entryLists.size(); ++i) json += (i ? "," : "") + entryLists[i];
  json += "]";
  writeFile(folder / "archives.json", json);
  // The shell is there only for the input redirection. Paths travel as positional parameters ($0
  // script, $1 folder, $2 format), so spaces in them need no escaping.
  const auto outcome = runCommand(
      {"sh", "-c", "python3 \"$0\" \"$1\" \"$2\" < \"$1/archives.json\"",
       std::string(PLYX_SOURCE_DIR) + "/tests/support/make_tar.py", folder.string(), format});
  if (outcome.status != 0) throw std::runtime_error("make_tar.py failed: " + outcome.output);
  std::vector<std::vector<std::uint8_t>> packages;
  // The script names its output by position in the input, so packages come back in the order of
  // `entryLists`.
  for (std::size_t i = 0; i < entryLists.size(); ++i) packages.push_back(readBytes(folder / (std::to_string(i) + ".tar.gz")));
  fs::remove_all(folder);
  return packages;
}

std::vector<std::uint8_t> scriptedPackage(const fs::path& scratch, const std::string& entriesJson,
                                          const std::string& format) {
  return scriptedPackages(scratch, {entriesJson}, format).front();
}

std::vector<std::string> leftoverInstallFolders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Matches names with or without a leading dot but returns them as found. Only direct children
    // are checked, in no guaranteed order.
    const std::string bare = name.starts_with('.') ? name.substr(1) : name;
    if (bare.starts_with("shell_current_app") || bare.starts_with("shell_updated_app")) names.push_back(name);
  }
  return names;
}

std::string testMarkerText(const std::string& identifier) {
  return update::bundleMarkerText({identifier, testExecutable, "0.2.0"});
}

void markBundle(const fs::path& folder, const std::string& executableContent, const std::string& identifier) {
  fs::create_directories(folder);
  writeFile(folder / testExecutable, executableContent);
  // Modes are set explicitly so that the umask of the test run cannot change what snapshotTree()
  // records.
  fs::permissions(folder / testExecutable, fs::perms(0755));
  writeFile(folder / update::bundleMarkerFileName, testMarkerText(identifier));
  fs::permissions(folder / update::bundleMarkerFileName, fs::perms(0644));
}

std::string withMarkerEntries(const std::string& entriesJson, const std::string& top) {
  auto entries = nlohmann::json::parse(entriesJson);
  const nlohmann::json marker = {
      {"name", top + "/" + std::string(update::bundleMarkerFileName)}, {"content", testMarkerText()}, {"mode", 0644}};
  const nlohmann::json executable = {{"name", top + "/" + testExecutable}, {"content", "exe"}, {"mode", 0755}};
  entries.insert(entries.begin(), executable);
  // Inserted last at the front, so the marker comes first, then the executable, then the caller's
  // entries. The octal modes are dumped in decimal: 0644 as 420, 0755 as 493.
  entries.insert(entries.begin(), marker);
  return entries.dump();
}

// Adds the nodes that the entries from withMarkerEntries() should produce; contents and modes must
// stay equal in both. Keys lack `top`, as in a snapshot taken of the bundle folder itself.
TreeSnapshot withMarkerNodes(TreeSnapshot snapshot) {
  snapshot[std::string(update::bundleMarkerFileName)] = {'f', testMarkerText(), 0644};
  snapshot[testExecutable] = {'f', "exe", 0755};
  return snapshot;
}

ScopedTmpdir::ScopedTmpdir(const fs::path& folder) {
  if (const char* value = std::getenv("TMPDIR")) {
    had_ = true;
    // Copied into a string because the setenv below may invalidate the pointer from getenv. `had_`
    // separates an unset variable from an empty one, so the destructor can restore either.
    previous_ = value;
  }
  ::setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  if (had_)
    ::setenv("TMPDIR", previous_.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace plyx::test
