/*
 * Turns a numeric folder code into a path and optionally appends a tail. A table maps each code to
 * a rule, and the rules read the environment, home, files and executable path solely through the
 * FolderSource, so another source can stand in for the running system. An absent value passes
 * through the rules as an empty optional and becomes the "unknown path" error in baseDirectory.
 * Folders are computed anew on each call and are neither created nor checked for existence.
 */
#include "bridge/families/path/resolve_directory.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/platform/user_folders.hpp"
#include "bridge/families/path/path_ops.hpp"

namespace plyx::bridge {
namespace {

using Folder = std::optional<std::string>;

// False for a missing folder as well as for an empty or relative one, so callers need a single
// test.
bool absolute(const Folder& folder) { return folder && path::isAbsolute(*folder); }

using platform::BaseDirectory;

// Passes the source's own lookups on, so the platform's folder rules see the same variables and
// home as the rest of this code.
platform::UserEnvironment userEnvironment(const FolderSource& source) {
  return platform::UserEnvironment{.variable = source.environment, .accountHome = source.accountHome};
}

Folder home(const FolderSource& source) { return platform::homeFolder(userEnvironment(source)); }

Folder baseDir(const FolderSource& source, BaseDirectory which) {
  return platform::baseDirectory(which, userEnvironment(source));
}

// A user folder from user-dirs.dirs: lines like XDG_MUSIC_DIR="$HOME/Music".
Folder userDir(const FolderSource& source, std::string_view name) {
  // Without a home there is no answer, even if the file lists an absolute folder.
  const auto h = home(source);
  if (!h) return std::nullopt;
  const auto config = baseDir(source, BaseDirectory::Config);
  // A missing config folder or unreadable file is not an error; the search is skipped and the
  // desktop default below can still apply.
  const auto text = config ? source.readFile(path::push(*config, "user-dirs.dirs")) : std::nullopt;
  Folder found;
  if (text) {
    // The key includes the opening quote, so an unquoted value does not match, nor does a line
    // starting with "#".
    const std::string key = "XDG_" + std::string(name) + "_DIR=\"";
    std::istringstream lines(*text);
    // The loop does not stop at a match, so the last usable line for a key wins, as it would if a
    // shell read the file.
    for (std::string line; std::getline(lines, line);) {
      const auto start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
      const auto valueStart = start + key.size();
      const auto valueEnd = line.find('"', valueStart);
      if (valueEnd == std::string::npos) continue;
      const auto value = std::string_view(line).substr(valueStart, valueEnd - valueStart);
      if (value.starts_with("$HOME")) {
        // Skips the slash after $HOME, since push would take "/Music" as absolute and drop the
        // home. With home "/home/u", "$HOME/Music" leaves "Music" and gives "/home/u/Music";
        // "$HOME" or "$HOME/" leaves nothing and gives the home itself.
        const auto rest = value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        found = rest.empty() ? *h : path::push(*h, rest);
      }
      else if (path::isAbsolute(value))
        found = std::string(value);
    }
  }
  // The desktop is the one user folder with a default of its own.
  if (!found && name == "DESKTOP") found = path::push(*h, "Desktop");
  return found;
}

// An absent folder stays absent, so the identifier never becomes a path by itself.
Folder withIdentifier(Folder folder, const FolderSource& source) {
  if (folder) folder = path::push(std::move(*folder), source.identifier);
  return folder;
}

// The resources folder: "../Resources" beside the folder of the executable.
Folder resources(const FolderSource& source) {
  // An executable at "/opt/x/bin/app" gives "/opt/x/bin", then "/opt/x/bin/../Resources", then
  // "/opt/x/Resources".
  const auto exe = source.executablePath();
  if (!absolute(exe)) return std::nullopt;
  auto folder = path::dirname(*exe);
  if (!folder) return std::nullopt;
  return path::normalizeLexically(path::push(*folder, "../Resources"));
}

// Always has an answer: an unset, empty or relative TMPDIR falls back to /tmp.
Folder temporary(const FolderSource& source) {
  if (auto env = source.environment("TMPDIR"); absolute(env)) return env;
  return std::string("/tmp");
}

using Rule = Folder (*)(const FolderSource&);

// Base directory code → folder. Codes 19, 22 and 23 name folders this system
// does not have, and are absent like every other unknown code.
const std::map<std::uint32_t, Rule>& rules() {
  // Built once, on first use. The lambdas capture nothing, which lets them convert to the plain
  // function pointer Rule.
  static const std::map<std::uint32_t, Rule> table{
      {1, [](const FolderSource& s) { return userDir(s, "MUSIC"); }},
      {2, [](const FolderSource& s) { return baseDir(s, BaseDirectory::Cache); }},
      {3, [](const FolderSource& s) { return baseDir(s, BaseDirectory::Config); }},
      {4, [](const FolderSource& s) { return baseDir(s, BaseDirectory::Data); }},
      {5, [](const FolderSource& s) { return baseDir(s, BaseDirectory::Data); }},
      {6, [](const FolderSource& s) { return userDir(s, "DOCUMENTS"); }},
      {7, [](const FolderSource& s) { return userDir(s, "DOWNLOAD"); }},
      {8, [](const FolderSource& s) { return userDir(s, "PICTURES"); }},
      {9, [](const FolderSource& s) { return userDir(s, "PUBLICSHARE"); }},
      {10, [](const FolderSource& s) { return userDir(s, "VIDEOS"); }},
      {11, resources},
      {12, temporary},
      {13, [](const FolderSource& s) { return withIdentifier(baseDir(s, BaseDirectory::Config), s); }},
      {14, [](const FolderSource& s) { return withIdentifier(baseDir(s, BaseDirectory::Data), s); }},
      {15, [](const FolderSource& s) { return withIdentifier(baseDir(s, BaseDirectory::Data), s); }},
      {16, [](const FolderSource& s) { return withIdentifier(baseDir(s, BaseDirectory::Cache), s); }},
      {17,
       [](const FolderSource& s) -> Folder {
         // The identifier goes in before "logs", giving <state>/<identifier>/logs.
         auto state = withIdentifier(baseDir(s, BaseDirectory::State), s);
         if (state) state = path::push(std::move(*state), "logs");
         return state;
       }},
      {18, [](const FolderSource& s) { return userDir(s, "DESKTOP"); }},
      {20,
       [](const FolderSource& s) -> Folder {
         auto data = baseDir(s, BaseDirectory::Data);
         if (data) data = path::push(std::move(*data), "fonts");
         return data;
       }},
      {21, home},
  };
  return table;
}

}  // namespace

FolderSource systemFolders(std::string identifier) {
  FolderSource source;
  platform::UserEnvironment user = platform::processUserEnvironment();
  source.environment = std::move(user.variable);
  source.accountHome = std::move(user.accountHome);
  // Nothing is returned only when the file cannot be opened; an empty file gives an empty string.
  source.readFile = [](const std::string& file) -> Folder {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  source.executablePath = []() -> Folder {
    std::array<char, 4096> buffer{};
    const auto length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::nullopt;
    // readlink writes no terminator, so the string is built from the returned length.
    return std::string(buffer.data(), static_cast<std::size_t>(length));
  };
  source.identifier = std::move(identifier);
  return source;
}

// An unknown code and a known folder that cannot be found give the same error, so the page cannot
// tell them apart.
Result<std::string> baseDirectory(std::uint32_t code, const FolderSource& source) {
  const auto rule = rules().find(code);
  if (rule == rules().end()) return fail(std::string(unknownPathText));
  auto folder = rule->second(source);
  if (!folder) return fail(std::string(unknownPathText));
  return *folder;
}

// Compares whole components, so "a/../b" is caught while a name like "a..b" passes.
bool climbsUp(std::string_view text) {
  for (const auto& component : path::components(text))
    if (component.kind == path::ComponentKind::ParentDir) return true;
  return false;
}

Result<std::string> resolveDirectory(std::uint32_t code, const std::optional<std::string>& tail,
                                     const FolderSource& source) {
  auto base = baseDirectory(code, source);
  if (!base || !tail) return base;
  // For the other codes push decides: a relative tail is appended and an absolute one replaces the
  // folder. No tail at all has already returned the bare folder.
  if (code != 11) return path::push(std::move(*base), *tail);
  // Under the resources folder an absolute path stays inside it, as `_root_/...`.
  std::string rewritten;
  // "/etc/x" becomes "_root_/etc/x" and "./a" becomes "a", so the rewritten tail is relative and
  // push cannot discard the base.
  for (const auto& component : path::components(*tail)) {
    if (component.kind == path::ComponentKind::CurrentDir) continue;
    if (!rewritten.empty()) rewritten += '/';
    rewritten += component.kind == path::ComponentKind::Root ? std::string_view("_root_") : component.text;
  }
  return path::push(std::move(*base), rewritten);
}

}  // namespace plyx::bridge
