// Path arithmetic and the well-known folders: every example of the path
// rules as a table on the pure functions, then the commands through the bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "bridge/families/path/path_family.hpp"
#include "bridge/families/path/path_ops.hpp"
#include "bridge/families/path/resolve_directory.hpp"
#include "tests/unit/bridge/family_calls.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using test::TestShell;
using testing::callCommand;
using testing::error;
using testing::ok;

// What a pure path function gave: the text, or the failure text prefixed with "!".
std::string shown(const Result<std::string>& result) { return result ? *result : "!" + result.error().message; }

// The elements are put together with separators and the result is then normalized, all on text
// without looking at the disk.
TEST(PathOps, Join) {
  // Traced: "a", "b/" and "../c" form a/b/../c, and the ".." removes b, which leaves a/c. A ".."
  // with nothing before it is dropped, so ".." and "a" give just a. An empty result becomes ".".
  // The backslash is an ordinary character, not a separator.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "b/", "../c"}, "a/c"},
      {{"a", "/b"}, "a/b"},  // a later absolute element does not restart the path
      {{"/x", "y"}, "/x/y"},
      {{"/", ".."}, "/"},
      {{"..", "a"}, "a"},
      {{"a//b", "./c/."}, "a/b/c"},
      {{"a\\", "b"}, "a\\b"},
  };
  // The leading colons are needed: plain `testing` in this namespace finds the project's own
  // helpers, not GoogleTest.
  for (const auto& [paths, expected] : rows) EXPECT_EQ(path::join(paths), expected) << ::testing::PrintToString(paths);
}

TEST(PathOps, Normalize) {
  // Unlike join, normalize keeps a trailing separator and leaves an empty path empty. In
  // "a/b/../c/" the ".." removes b and the last slash stays, giving "a/c/". A lone ".." is kept,
  // yet "../" comes out empty and "../a" becomes a.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"", ""},       {"../a", "a"},     {"..", ".."},     {".", "."},       {"a/b/../c/", "a/c/"},
      {"/a//b/./c", "/a/b/c"},           {"/..", "/"},     {"./a", "a"},     {"a/..", ""},
      // A trailing separator never makes the root out of nothing, nor doubles it.
      {"/", "/"},     {"a/../", ""},     {"../", ""},      {"//", "/"},      {"/a/../", "/"},
      // A trailing separator is kept after a name ending in a backslash too.
      {"a\\", "a\\/"},  {"a/b\\/", "a/b\\/"},  {"a/b\\//", "a/b\\/"},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(path::normalize(input), expected) << '"' << input << '"';
}

TEST(PathOps, ResolveStartsFromTheCurrentDirectory) {
  // The current directory is passed in as a result, so the expected values do not depend on where
  // the tests run, and its failure can be tested too.
  const Result<std::string> cwd = std::string("/work/dir");
  // Four ".." from /work/dir reach the root after two steps and stay there. An empty element adds
  // nothing. This differs from join, where an absolute element is simply appended.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{"/x", "y", "..", "z"}, "/x/z"},
      {{}, "/work/dir"},
      {{"a", "./b"}, "/work/dir/a/b"},
      {{"..", "..", "..", ".."}, "/"},
      {{"a", "/b", "c"}, "/b/c"},  // an absolute element replaces what came before
      {{"", "a"}, "/work/dir/a"},
  };
  for (const auto& [paths, expected] : rows)
    EXPECT_EQ(shown(path::resolve(paths, cwd)), expected) << ::testing::PrintToString(paths);
  // A relative path cannot be resolved without the current directory, so the failure is handed on
  // with its text unchanged.
  EXPECT_EQ(shown(path::resolve({"a"}, fail("failed to read current dir: No such file or directory"))),
            "!failed to read current dir: No such file or directory");
}

TEST(PathOps, DirnameExtnameBasenameIsAbsolute) {
  // A single relative name has the empty string as its parent, which is a success; only the root
  // and the empty path have none. A trailing separator is ignored, and "a/.." gives a because the
  // ".." is cut off as the last part, not followed.
  const std::vector<std::pair<std::string, std::string>> dirnames{
      {"a", ""}, {"/a", "/"}, {"a/b/", "a"}, {"/a/b/c.txt", "/a/b"}, {"./a", "."}, {"a/./b", "a"}, {"a/..", "a"},
      {"/", "!path does not have a parent"}, {"", "!path does not have a parent"}};
  for (const auto& [input, expected] : dirnames) EXPECT_EQ(shown(path::dirname(input)), expected) << input;

  // The extension is what follows the last dot, without the dot. "a." therefore has an empty one,
  // while ".profile" has none because its only dot begins the name. Code that calls this must tell
  // the empty text from the failure.
  const std::vector<std::pair<std::string, std::string>> extnames{
      {"archive.tar.gz", "gz"}, {"dir/file.txt", "txt"}, {"a.", ""},
      {".profile", "!path does not have an extension"}, {"a", "!path does not have an extension"},
      {"/", "!path does not have an extension"},       {"a/..", "!path does not have an extension"},
      {"", "!path does not have an extension"}};
  for (const auto& [input, expected] : extnames) EXPECT_EQ(shown(path::extname(input)), expected) << input;

  // The rows below store pointers to these strings, so they are named variables that live as long
  // as the table.
  const std::string txt = ".txt", whole = "a.txt", md = ".md";
  // A null pointer means no extension was given. The extension is removed as a plain text ending,
  // dot included: "a.txt" without "a.txt" leaves nothing, and one that does not match leaves the
  // name whole.
  const std::vector<std::tuple<std::string, const std::string*, std::string>> basenames{
      {"dir/", nullptr, "dir"},    {"/a/b.txt", nullptr, "b.txt"}, {"file.txt", &txt, "file"},
      {"a.txt", &whole, ""},       {"file.txt", &md, "file.txt"},  {"/", nullptr, "!path does not have a basename"},
      {"a/..", nullptr, "!path does not have a basename"},         {".", nullptr, "!path does not have a basename"}};
  for (const auto& [input, ext, expected] : basenames) EXPECT_EQ(shown(path::basename(input, ext)), expected) << input;

  EXPECT_TRUE(path::isAbsolute("/a"));
  EXPECT_FALSE(path::isAbsolute("a/b"));
  EXPECT_FALSE(path::isAbsolute(""));
}

// A user's system: home /home/u, a user-dirs file, the executable under /opt.
FolderSource fakeSystem(std::map<std::string, std::string> env, std::optional<std::string> userDirs) {
  // Everything the lookup asks of the system goes through these functions, so a test describes a
  // whole machine without touching the real one.
  FolderSource source;
  // The map is moved into the function, which then owns it and stays valid after this helper
  // returns. A variable that is not set gives no value, which is different from an empty one.
  source.environment = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  // Answers for two places only: the default config folder and the one used when XDG_CONFIG_HOME
  // is /etc/u. With no text given, both files count as missing.
  source.readFile = [userDirs = std::move(userDirs)](const std::string& file) -> std::optional<std::string> {
    if (file != "/home/u/.config/user-dirs.dirs" && file != "/etc/u/user-dirs.dirs") return std::nullopt;
    return userDirs;
  };
  // Deliberately different from /home/u, so a result shows whether HOME or the account record was
  // used.
  source.accountHome = [] { return std::optional<std::string>("/home/account"); };
  // The resource folder is derived from this path: the expected /opt/plyx/Resources stands beside
  // the bin folder that holds the executable.
  source.executablePath = [] { return std::optional<std::string>("/opt/plyx/bin/plyx-desktop"); };
  source.identifier = "com.plyxapp.desktop";
  return source;
}

// Covers both kinds of entry, those starting with $HOME and one absolute path. The desktop has a
// name other than the default, so a result of Schreibtisch can only come from this file. The last
// entry ends in a slash, but no folder in the table below does.
const std::string userDirsFile =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
    "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n";

// Only HOME and TMPDIR are set, so the config, data, cache and state folders come from their
// defaults below the home folder.
TEST(ResolveDirectory, EveryCodeOnLinux) {
  const auto source = fakeSystem({{"HOME", "/home/u"}, {"TMPDIR", "/var/tmp"}}, userDirsFile);
  // The numbers are what the page sends, so a code must keep its meaning. Codes 13 to 16 are those
  // of 3, 4, 5 and 2 with the identifier added, and 17 adds a logs folder after it. Codes 0 and 24
  // lie just outside the range; 19, 22 and 23 lie inside it but have no folder on this system.
  const std::vector<std::pair<std::uint32_t, std::string>> rows{
      {1, "/home/u/Music"},
      {2, "/home/u/.cache"},
      {3, "/home/u/.config"},
      {4, "/home/u/.local/share"},
      {5, "/home/u/.local/share"},
      {6, "/data/docs"},
      {7, "/home/u/Downloads"},
      {8, "/home/u/Pictures"},
      {9, "/home/u"},
      {10, "/home/u/Videos"},
      {11, "/opt/plyx/Resources"},
      {12, "/var/tmp"},
      {13, "/home/u/.config/com.plyxapp.desktop"},
      {14, "/home/u/.local/share/com.plyxapp.desktop"},
      {15, "/home/u/.local/share/com.plyxapp.desktop"},
      {16, "/home/u/.cache/com.plyxapp.desktop"},
      {17, "/home/u/.local/state/com.plyxapp.desktop/logs"},
      {18, "/home/u/Schreibtisch"},
      {19, "!unknown path"},
      {20, "/home/u/.local/share/fonts"},
      {21, "/home/u"},
      {22, "!unknown path"},
      {23, "!unknown path"},
      {0, "!unknown path"},
      {24, "!unknown path"},
  };
  for (const auto& [code, expected] : rows) EXPECT_EQ(shown(baseDirectory(code, source)), expected) << code;
}

TEST(ResolveDirectory, XdgVariablesAndMissingFolders) {
  // Absolute XDG variables win; a relative one is ignored as the XDG rules say.
  const auto moved = fakeSystem({{"HOME", "/home/u"},
                                 {"XDG_CONFIG_HOME", "/etc/u"},
                                 {"XDG_DATA_HOME", "relative/data"},
                                 {"XDG_CACHE_HOME", "/c"},
                                 {"XDG_STATE_HOME", "/s"}},
                                userDirsFile);
  // The variable's value is used as it stands, with nothing appended.
  EXPECT_EQ(shown(baseDirectory(3, moved)), "/etc/u");
  EXPECT_EQ(shown(baseDirectory(1, moved)), "/home/u/Music") << "user-dirs.dirs is read from XDG_CONFIG_HOME";
  // "relative/data" is passed over and the default below HOME takes its place, just as if the
  // variable were not set.
  EXPECT_EQ(shown(baseDirectory(4, moved)), "/home/u/.local/share");
  EXPECT_EQ(shown(baseDirectory(16, moved)), "/c/com.plyxapp.desktop");
  // Only the base is replaced: /s takes the place of /home/u/.local/state, and the identifier and
  // logs still follow.
  EXPECT_EQ(shown(baseDirectory(17, moved)), "/s/com.plyxapp.desktop/logs");
  // TMPDIR is not set in this environment, so the fixed fallback applies.
  EXPECT_EQ(shown(baseDirectory(12, moved)), "/tmp");

  // No user-dirs file: only the desktop has a default; the rest are unknown.
  const auto bare = fakeSystem({}, std::nullopt);
  EXPECT_EQ(shown(baseDirectory(21, bare)), "/home/account") << "without HOME, the account's home";
  // The default is built on the home folder found through the account, so the two fallbacks work
  // together.
  EXPECT_EQ(shown(baseDirectory(18, bare)), "/home/account/Desktop");
  // A folder that cannot be found is reported as a failure. No path is guessed from its usual
  // name.
  EXPECT_EQ(shown(baseDirectory(1, bare)), "!unknown path");
  EXPECT_EQ(shown(baseDirectory(7, bare)), "!unknown path");
}

TEST(ResolveDirectory, AppendsThePathAndKeepsResourcePathsInside) {
  const auto source = fakeSystem({{"HOME", "/home/u"}}, userDirsFile);
  // Code 11 treats its tail differently from the others. For "/etc/./hosts" the leading root
  // becomes the folder _root_ and the "." is dropped, giving _root_/etc/hosts below the resources;
  // with code 21 an absolute tail replaces the folder. Without a tail the folder itself is
  // returned, and an unknown code fails whatever the tail is.
  const std::vector<std::tuple<std::uint32_t, std::optional<std::string>, std::string>> rows{
      {21, "notes.txt", "/home/u/notes.txt"},
      {21, std::nullopt, "/home/u"},
      {21, "/etc/hosts", "/etc/hosts"},  // path joining: an absolute path replaces the folder
      {14, "db/main.sqlite", "/home/u/.local/share/com.plyxapp.desktop/db/main.sqlite"},
      {11, "icons/app.png", "/opt/plyx/Resources/icons/app.png"},
      {11, "/etc/./hosts", "/opt/plyx/Resources/_root_/etc/hosts"},
      {11, "./a", "/opt/plyx/Resources/a"},
      {22, "x", "!unknown path"},
  };
  for (const auto& [code, tail, expected] : rows)
    EXPECT_EQ(shown(resolveDirectory(code, tail, source)), expected) << code << " " << tail.value_or("<none>");
  EXPECT_TRUE(climbsUp("../x"));
  // Any ".." element counts, even when the path as a whole would stay inside. The comparison is by
  // whole element, so a name like "..b" is allowed.
  EXPECT_TRUE(climbsUp("a/../b"));
  EXPECT_FALSE(climbsUp("a/..b/c"));
}

// Checks what the pure functions cannot show: the names of the arguments, how they are decoded and
// the exact text of each failure.
TEST(PathCommands, ThroughTheBridge) {
  TestShell shell;
  // The commands look at the real environment, so the expected home folder must be read from there
  // too.
  const char* home = std::getenv("HOME");
  // Needed before the table is built, since making a `std::string` from a null pointer is
  // undefined.
  ASSERT_NE(home, nullptr);
  // Successful answers are compared as JSON text, hence the quotes inside the raw strings. A null
  // `ext` counts as not given, but a number is an error. Directory 99 with "a/../x" reports the
  // path, not the unknown code: arguments are checked before the folder is looked up.
  const std::vector<std::tuple<std::string, json, testing::Answer>> rows{
      {"join", json{{"paths", {"a", "b/", "../c"}}}, ok(R"("a/c")")},
      {"join", json{{"paths", json::array()}}, ok(R"(".")")},
      {"normalize", json{{"path", "a/b/../c/"}}, ok(R"("a/c/")")},
      {"resolve", json{{"paths", {"/x", "y", "..", "z"}}}, ok(R"("/x/z")")},
      {"dirname", json{{"path", "a"}}, ok(R"("")")},
      {"dirname", json{{"path", "/"}}, error("path does not have a parent")},
      {"extname", json{{"path", "archive.tar.gz"}}, ok(R"("gz")")},
      {"extname", json{{"path", ".profile"}}, error("path does not have an extension")},
      {"basename", json{{"path", "file.txt"}, {"ext", ".txt"}}, ok(R"("file")")},
      {"basename", json{{"path", "dir/"}, {"ext", nullptr}}, ok(R"("dir")")},
      {"basename", json{{"path", "/"}}, error("path does not have a basename")},
      {"is_absolute", json{{"path", "/a"}}, ok("true")},
      {"resolve_directory", json{{"directory", 21}, {"path", "notes.txt"}},
       ok(json(std::string(home) + "/notes.txt").dump())},
      {"resolve_directory", json{{"directory", 19}}, error("unknown path")},
      {"resolve_directory", json{{"directory", 21}, {"path", "../x"}},
       error("invalid args `path` for command `resolve_directory`: cannot traverse directory, rewrite the path "
             "without the use of `../`")},
      {"resolve_directory", json{{"directory", 99}, {"path", "a/../x"}},
       error("invalid args `path` for command `resolve_directory`: cannot traverse directory, rewrite the path "
             "without the use of `../`")},
      {"resolve_directory", json{{"directory", "home"}},
       error("invalid args `directory` for command `resolve_directory`: invalid type: string, expected an unsigned "
             "integer of 32 bits")},
      {"join", json{{"paths", {"a", 1}}},
       error("invalid args `paths` for command `join`: [json.exception.type_error.302] type must be string, but is "
             "number")},
      {"normalize", json::object(),
       error("invalid args `path` for command `normalize`: command normalize missing required key path")},
      {"basename", json{{"path", "a"}, {"ext", 3}},
       error("invalid args `ext` for command `basename`: [json.exception.type_error.302] type must be string, but is "
             "number")},
  };
  for (const auto& [command, body, expected] : rows)
    EXPECT_EQ(callCommand(shell, "plugin:path|" + command, body), expected) << command << " " << body;

  // resolve with no elements is the process's current directory.
  const auto cwd = processCurrentDirectory();
  // The value is read below, so the test must stop here if the directory cannot be found.
  ASSERT_TRUE(cwd);
  // Dumping through `json` adds the quotes and escapes any special characters in the path, as the
  // answer does.
  EXPECT_EQ(callCommand(shell, "plugin:path|resolve", json{{"paths", json::array()}}), ok(json(*cwd).dump()));
}

}  // namespace
}  // namespace plyx::bridge

namespace plyx::bridge {
namespace {

// The page learns the separator and delimiter from the family's own script,
// installed in the web view with the bridge's scripts.
TEST(PathCommands, ThePageScriptPublishesSeparatorAndDelimiter) {
  const auto scripts = PathFamily().pageScripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The whole object is compared as text, so the template's spacing and key order count as well.
  EXPECT_NE(scripts[0].find(R"(Object.freeze({ sep: "/", delimiter: ":" }))"), std::string::npos) << scripts[0];
  // No placeholder may be left once the two values are filled in.
  EXPECT_EQ(scripts[0].find("__SHELL_PATH_"), std::string::npos);

  test::TestShell shell;
  const auto& installed = shell.view().options().userScripts;
  // Looks for the script anywhere in the list, so this test does not depend on where family
  // scripts are placed.
  EXPECT_NE(std::find(installed.begin(), installed.end(), scripts[0]), installed.end());
}

}  // namespace
}  // namespace plyx::bridge
