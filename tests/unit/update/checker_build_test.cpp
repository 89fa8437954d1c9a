/*
 * Builds update checkers against real folders and checks what they derive: the bundle path, the
 * request address and the headers. Construction needs an endpoint and an executable inside a
 * folder whose marker matches, and errors from the path lookup must come through unchanged.
 * Further tests cover symbolic links, the path of the running process, and patching the bundle
 * kind into a copy of this very program.
 */
#include "core/bundle_kind.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/checker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace plyx::update {
namespace {
namespace fs = std::filesystem;

// Owns a fresh folder for one test and deletes it with its contents when the test ends, also after
// a failed assertion.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "plyx-checker-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // path_ keeps its own copy of the result.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

UpdateComponentState stateWith(std::vector<std::string> endpoints) {
  auto settings = std::make_shared<UpdateSettings>();
  settings->endpoints = std::move(endpoints);
  settings->pubkey = "k";
  return UpdateComponentState{settings, std::nullopt, {}, {}};
}

UpdateResult<UpdateChecker> build(const UpdateComponentState& state, fs::path executable,
                                  UpdateCheckOptions options = {}) {
  // The lambda returns a fixed path, so these tests do not depend on where the test program lies.
  // It captures the path by copy and does not refer to this function's parameter.
  return UpdateChecker::create({.state = state,
                                .runningVersion = *SemVer::parse("0.1.0"),
                                .identifier = "com.plyxapp.desktop",
                                .options = std::move(options),
                                .executablePath = [executable] { return UpdateResult<fs::path>(executable); }});
}

constexpr std::string_view kIdentifier = "com.plyxapp.desktop";

void writeText(const fs::path& file, std::string_view text) {
  // Parent folders are made first, since an output stream creates a file but no folders.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A folder with the executable and a marker naming `identifier` and `executable`.
void makeBundle(const fs::path& folder, std::string_view identifier = kIdentifier,
                std::string_view executable = "plyx-desktop") {
  writeText(folder / "plyx-desktop", "exe");
  // A failed ASSERT returns from this helper alone; the failure is recorded, but the calling test
  // carries on.
  ASSERT_TRUE(writeBundleMarker(folder, {std::string(identifier), std::string(executable), "0.1.0"}));
}

TEST(ExecutablePath, BundlePathOnlyForAFolderMarkedAsThisAppsBundle) {
  TempDir dir;
  const fs::path marked = dir.path() / "opt" / "Plyx";
  makeBundle(marked);
  const fs::path mac = dir.path() / "Applications" / "Plyx.app";
  makeBundle(mac / "Contents" / "MacOS");  // the executable's own folder, not the .app above it
  writeText(mac / "Contents" / "MacOS" / "plyx-desktop", "exe");
  const fs::path shared = dir.path() / "home" / ".local" / "bin";
  writeText(shared / "plyx-desktop", "exe");
  writeText(shared / "other-tool", "tool");
  const fs::path other = dir.path() / "other";
  makeBundle(other, "org.example.other");
  const fs::path renamed = dir.path() / "renamed";
  // Both executables exist in this folder, so the refusal of plyx-desktop comes from the name in
  // the marker and not from a missing file.
  makeBundle(renamed, kIdentifier, "plyx-desktop-old");
  writeText(renamed / "plyx-desktop-old", "exe");

  // The last two rows have no usable folder: a bare file name has no parent path, and
  // "/plyx-desktop" lies directly in the root.
  const std::pair<fs::path, std::optional<fs::path>> rows[] = {
      {marked / "plyx-desktop", marked},
      {mac / "Contents" / "MacOS" / "plyx-desktop", mac / "Contents" / "MacOS"},
      {shared / "plyx-desktop", std::nullopt},          // ~/.local/bin, /usr/bin: never a bundle
      {other / "plyx-desktop", std::nullopt},           // another app's bundle
      {renamed / "plyx-desktop", std::nullopt},         // the marker names another executable
      {dir.path() / "gone" / "plyx-desktop", std::nullopt},
      {"plyx-desktop", std::nullopt},
      {"/plyx-desktop", std::nullopt},
  };
  for (const auto& [exe, bundle] : rows) {
    auto got = bundlePathFor(exe, kIdentifier);
    if (bundle) {
      ASSERT_TRUE(got) << exe;
      EXPECT_EQ(*got, *bundle) << exe;
    } else {
      ASSERT_FALSE(got) << exe;
      // The refusals share one kind and message, so the caller does not learn which condition
      // failed.
      EXPECT_EQ(got.error(),
                (UpdateError{UpdateErrorKind::NoBundlePath, "Failed to determine updater package extract path."}));
    }
  }
}

TEST(ExecutablePath, RefusesSymbolicLinksAnywhereOnThePath) {
  TempDir dir;
  fs::create_directories(dir.path() / "real" / "bin");
  std::ofstream(dir.path() / "real" / "bin" / "plyx-desktop") << "x";
  // One link stands in the middle of a path and the other is the executable itself, so checking
  // just the last component would miss the first case.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
  fs::create_symlink(dir.path() / "real" / "bin" / "plyx-desktop", dir.path() / "real" / "bin" / "alias");

  auto direct = checkedExecutablePath(dir.path() / "real" / "bin" / "plyx-desktop");
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_EQ(*direct, fs::canonical(dir.path() / "real" / "bin" / "plyx-desktop"));

  for (const fs::path& viaLink : {dir.path() / "linked" / "bin" / "plyx-desktop", dir.path() / "real" / "bin" / "alias"}) {
    auto refused = checkedExecutablePath(viaLink);
    ASSERT_FALSE(refused) << viaLink;
    EXPECT_EQ(refused.error().kind, UpdateErrorKind::Io);
    EXPECT_NE(refused.error().message.find("symbolic link"), std::string::npos);
    // The message must contain the path as it was passed in, not the target of the link.
    EXPECT_NE(refused.error().message.find(viaLink.string()), std::string::npos);

    auto state = stateWith({"https://h/latest.json"});
    // The checker must hand on the lookup's own error, not turn it into NoBundlePath. Capturing by
    // reference works because create calls the lambda within this loop pass.
    auto checker = UpdateChecker::create({.state = state,
                                          .runningVersion = *SemVer::parse("0.1.0"),
                                          .identifier = "com.plyxapp.desktop",
                                          .options = {},
                                          .executablePath = [&] { return checkedExecutablePath(viaLink); }});
    ASSERT_FALSE(checker);
    EXPECT_EQ(checker.error(), refused.error());
  }
}

TEST(ExecutablePath, ProcessPathIsDeterminedOnce) {
  auto first = processExecutablePath();
  ASSERT_TRUE(first) << first.error().message;
  // On Linux /proc/self/exe links to the running program, which gives an independent value to
  // compare with.
  EXPECT_EQ(*first, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(processExecutablePath(), first);
}

TEST(UpdateCheckerBuild, EndpointsBundlePathAndOptions) {
  TempDir dir;
  const fs::path bundle = dir.path() / "Plyx";
  makeBundle(bundle);
  const fs::path shared = dir.path() / "bin";
  writeText(shared / "plyx-desktop", "exe");
  // The bundle is valid here, so the empty endpoint list is the sole reason for refusal.
  auto empty = build(stateWith({}), bundle / "plyx-desktop");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (UpdateError{UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set."}));

  auto state = stateWith({"https://h/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}"});
  state.headers.set("X-State", "1");
  // No marked bundle: no checker, so nothing is ever requested or downloaded.
  auto unmarked = build(state, shared / "plyx-desktop");
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error().kind, UpdateErrorKind::NoBundlePath);
  auto checker = build(state, bundle / "plyx-desktop");
  ASSERT_TRUE(checker) << checker.error().message;
  EXPECT_EQ(checker->bundlePath(), bundle);
  // The four variables become linux, x86_64, app and 0.1.0. The expected text therefore fits a
  // Linux x86_64 build whose bundle kind has not been patched.
  EXPECT_EQ(checker->requestAddress(checker->endpoints()[0]).value_or(""),
            "https://h/linux/x86_64/app?v=0.1.0");
  HeaderMap expected;
  expected.set("X-State", "1");
  // The state brings no Accept header, so the checker adds the JSON one.
  expected.append("Accept", "application/json");
  EXPECT_EQ(checker->requestHeaders(), expected);

  // Options replace the state's values; a caller's Accept is kept as given.
  UpdateCheckOptions options;
  options.target = "beta";
  // emplace makes the optional header map present. It then replaces the state's map as a whole,
  // which is why X-State is gone and one entry is left below.
  options.headers.emplace();
  options.headers->set("accept", "text/plain");
  auto custom = build(state, bundle / "plyx-desktop", options);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->bundlePath(), bundle);
  EXPECT_EQ(custom->requestAddress(custom->endpoints()[0]).value_or(""), "https://h/beta/x86_64/app?v=0.1.0");
  ASSERT_EQ(custom->requestHeaders().entries().size(), 1u);
  // The lower-case name still counts as Accept, so no second one is added.
  EXPECT_EQ(custom->requestHeaders().entries()[0], (std::pair<std::string, std::string>{"accept", "text/plain"}));
}

// The packaging step patches the marker's bytes in the finished executable:
// patch a copy of this test program and let it report the kind it reads.
TEST(BundleKind, MarkerIsPatchableInTheExecutable) {
  // A patched copy started below takes this branch. It must return here, or each copy would go on
  // to patch and start further copies.
  if (const char* expected = std::getenv("PLYX_EXPECT_BUNDLE_KIND")) {
    EXPECT_EQ(bundleKindNames(currentBundleKind()).templateValue, std::string_view(expected));
    return;
  }
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Joined from two parts so that this search text does not itself put a second full marker into
  // the program.
  const std::string marker = std::string("__SHELL_BUNDLE_") + "TYPE_VAR_UNK";
  const auto at = image.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(image.find(marker, at + 1), std::string::npos) << "the marker must be unique to be patched";

  TempDir dir;
  // DEB and APP select a kind of their own, while the unknown XYZ must fall back to app.
  for (const auto& [suffix, kind] : {std::pair{"DEB", "deb"}, std::pair{"APP", "appimage"}, std::pair{"XYZ", "app"}}) {
    std::string patched = image;
    // Three characters replace the final three, so the file keeps its length and nothing after the
    // marker moves.
    patched.replace(at + marker.size() - 3, 3, suffix);
    const fs::path copy = dir.path() / (std::string("patched-") + suffix);
    // The temporary stream is closed at the end of this statement, so the copy is completely
    // written before it is run.
    std::ofstream(copy, std::ios::binary) << patched;
    // A file made by an output stream has no execute permission until this call.
    fs::permissions(copy, fs::perms::owner_all);
    // The filter limits the copy to this test, and its output is dropped, leaving the exit status
    // as the result.
    const std::string command = "PLYX_EXPECT_BUNDLE_KIND=" + std::string(kind) + " '" + copy.string() +
                                "' --gtest_filter=BundleKind.MarkerIsPatchableInTheExecutable >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first; a
    // GoogleTest program returns 0 when its tests pass.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kind " << kind;
  }
}

}  // namespace
}  // namespace plyx::update
