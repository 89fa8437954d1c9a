#include "update/bundle_kind.hpp"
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

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "plyx-checker-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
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
  return UpdateChecker::create({.state = state,
                                .runningVersion = *SemVer::parse("0.1.0"),
                                .options = std::move(options),
                                .mainThreadRunner = {},
                                .executablePath = [executable] { return UpdateResult<fs::path>(executable); }});
}

TEST(ExecutablePath, BundlePathFromExecutable) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"/Applications/Plyx.app/Contents/MacOS/plyx-desktop", "/Applications/Plyx.app"},
      {"/opt/tools/plyx-desktop", "/opt/tools"},
      {"/home/u/Contents/MacOSX/bin/plyx", "/home/u/Contents"},
      {"/plyx-desktop", "/"},
  };
  for (const auto& [exe, bundle] : rows) {
    auto got = bundlePathFor(exe);
    ASSERT_TRUE(got) << exe;
    EXPECT_EQ(*got, fs::path(bundle)) << exe;
  }
  auto none = bundlePathFor("plyx-desktop");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            (UpdateError{UpdateErrorKind::NoBundlePath, "Failed to determine updater package extract path."}));
}

TEST(ExecutablePath, RefusesSymbolicLinksAnywhereOnThePath) {
  TempDir dir;
  fs::create_directories(dir.path() / "real" / "bin");
  std::ofstream(dir.path() / "real" / "bin" / "plyx-desktop") << "x";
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
    EXPECT_NE(refused.error().message.find(viaLink.string()), std::string::npos);

    auto state = stateWith({"https://h/latest.json"});
    auto checker = UpdateChecker::create({.state = state,
                                          .runningVersion = *SemVer::parse("0.1.0"),
                                          .options = {},
                                          .mainThreadRunner = {},
                                          .executablePath = [&] { return checkedExecutablePath(viaLink); }});
    ASSERT_FALSE(checker);
    EXPECT_EQ(checker.error(), refused.error());
  }
}

TEST(ExecutablePath, ProcessPathIsDeterminedOnce) {
  auto first = processExecutablePath();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(processExecutablePath(), first);
}

TEST(UpdateCheckerBuild, EndpointsBundlePathAndOptions) {
  auto empty = build(stateWith({}), "/opt/plyx/plyx-desktop");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (UpdateError{UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set."}));

  auto state = stateWith({"https://h/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}"});
  state.headers.set("X-State", "1");
  auto checker = build(state, "/Applications/Plyx.app/Contents/MacOS/plyx-desktop");
  ASSERT_TRUE(checker) << checker.error().message;
  EXPECT_EQ(checker->bundlePath(), fs::path("/Applications/Plyx.app"));
  EXPECT_EQ(checker->requestAddress(checker->endpoints()[0]).value_or(""),
            "https://h/linux/x86_64/app?v=0.1.0");
  HeaderMap expected;
  expected.set("X-State", "1");
  expected.append("Accept", "application/json");
  EXPECT_EQ(checker->requestHeaders(), expected);

  // Options replace the state's values; a caller's Accept is kept as given.
  UpdateCheckOptions options;
  options.target = "beta";
  options.headers.emplace();
  options.headers->set("accept", "text/plain");
  auto custom = build(state, "/opt/tools/plyx-desktop", options);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->bundlePath(), fs::path("/opt/tools"));
  EXPECT_EQ(custom->requestAddress(custom->endpoints()[0]).value_or(""), "https://h/beta/x86_64/app?v=0.1.0");
  ASSERT_EQ(custom->requestHeaders().entries().size(), 1u);
  EXPECT_EQ(custom->requestHeaders().entries()[0], (std::pair<std::string, std::string>{"accept", "text/plain"}));
}

// The packaging step patches the marker's bytes in the finished executable:
// patch a copy of this test program and let it report the kind it reads.
TEST(BundleKind, MarkerIsPatchableInTheExecutable) {
  if (const char* expected = std::getenv("PLYX_EXPECT_BUNDLE_KIND")) {
    EXPECT_EQ(bundleKindNames(currentBundleKind()).templateValue, std::string_view(expected));
    return;
  }
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = std::string("__SHELL_BUNDLE_") + "TYPE_VAR_UNK";
  const auto at = image.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(image.find(marker, at + 1), std::string::npos) << "the marker must be unique to be patched";

  TempDir dir;
  for (const auto& [suffix, kind] : {std::pair{"DEB", "deb"}, std::pair{"APP", "appimage"}, std::pair{"XYZ", "app"}}) {
    std::string patched = image;
    patched.replace(at + marker.size() - 3, 3, suffix);
    const fs::path copy = dir.path() / (std::string("patched-") + suffix);
    std::ofstream(copy, std::ios::binary) << patched;
    fs::permissions(copy, fs::perms::owner_all);
    const std::string command = "PLYX_EXPECT_BUNDLE_KIND=" + std::string(kind) + " '" + copy.string() +
                                "' --gtest_filter=BundleKind.MarkerIsPatchableInTheExecutable >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kind " << kind;
  }
}

}  // namespace
}  // namespace plyx::update
