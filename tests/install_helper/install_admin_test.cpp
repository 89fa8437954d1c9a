// The administrator path as the shell takes it: a bundle folder that refuses
// the ordinary rename, and the install helper run through the launcher (a
// stand-in for pkexec at a path the test controls) on the installing thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/install/install.hpp"
#include "update/install_helper/privileged_install.hpp"
#include "update/verify/base64.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeSnapshot;

// The bundle's folder refuses to let the bundle be renamed (immutable, which
// binds root too); the stand-in lifts that, as the administrator's rights would.
class InstallAsAdministrator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the install helper runs as root: these tests need root";
    fs::create_directories(tmpdir_);
    test::makeTree(bundle_, {{"resources/old.txt", "old"}});
    test::markBundle(bundle_, "old exe");
    fs::copy_file(PLYX_TEST_INSTALL_HELPER, bundle_ / installHelperFileName);
    oldBundle_ = test::snapshotTree(bundle_);
    const fs::path source = scratch_ / "build";
    test::makeTree(source / "Plyx", {{"resources/new.txt", "new"}});
    test::markBundle(source / "Plyx", "new exe");
    fs::copy_file(PLYX_TEST_INSTALL_HELPER, source / "Plyx" / installHelperFileName);
    newBundle_ = test::snapshotTree(source / "Plyx");
    package_ = test::gnuTarPackage(source, "Plyx");
    const fs::path packageFile = scratch_ / "package.tar.gz";
    test::writeFile(packageFile, std::string(package_.begin(), package_.end()));
    const test::MinisignKeyPair keys{fs::path(PLYX_TEST_HELPER_KEY_DIR) / "test_key.pub",
                                     fs::path(PLYX_TEST_HELPER_KEY_DIR) / "test_key.sec"};
    signature_ = encodeBase64(test::minisignSign(keys, packageFile));
    if (!immutable(true)) GTEST_SKIP() << "cannot make the bundle's folder refuse renames here (chattr)";
    target_ = InstallTarget{.bundlePath = bundle_,
                            .identifier = test::testIdentifier,
                            .signature = signature_,
                            .administratorLauncher = launcher_};
  }
  void TearDown() override { immutable(false); }
  bool immutable(bool on) { return test::runCommand({"chattr", on ? "+i" : "-i", apps_.string()}).status == 0; }
  // The stand-in records its command line, then ends as `script` says.
  void standIn(const std::string& script) {
    test::writeFile(launcher_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen_.string() + "'\n" + script + "\n");
    fs::permissions(launcher_, fs::perms(0755));
  }
  std::vector<std::string> seenArguments() {
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(seen_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void expectUntouched() {
    immutable(false);
    EXPECT_EQ(test::snapshotTree(bundle_), oldBundle_);
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
    immutable(true);
  }

  test::ScratchFolder scratch_{"plyx-admin-install"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  fs::path apps_ = scratch_ / "Locked Apps";
  fs::path bundle_ = apps_ / "Plyx";
  fs::path launcher_ = scratch_ / "pkexec-stand-in";
  fs::path seen_ = scratch_ / "seen";
  TreeSnapshot oldBundle_, newBundle_;
  std::vector<std::uint8_t> package_;
  std::string signature_;
  InstallTarget target_;
};

TEST_F(InstallAsAdministrator, TheHelperInTheBundleReplacesItFromThePackageItself) {
  standIn("chattr -i '" + apps_.string() + "' && exec \"$@\"");
  const auto result = installPackage(target_, package_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  immutable(false);
  EXPECT_EQ(test::snapshotTree(bundle_), newBundle_);
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  // No shell command: the helper by its absolute path, the package file and its signature.
  const auto seen = seenArguments();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (bundle_ / installHelperFileName).string());
  EXPECT_EQ(seen[1], "app");
  EXPECT_TRUE(fs::path(seen[2]).is_absolute());
  EXPECT_EQ(seen[3], signature_);
}

TEST_F(InstallAsAdministrator, EveryWayTheStepFailsLeavesTheOldBundle) {
  const UpdateError expected{UpdateErrorKind::Io, "Failed to move the new app into place"};
  struct Case {
    const char* name;
    std::string script;
    std::string signature;
  };
  const Case cases[] = {
      {"dialog cancelled (pkexec's status 126)", "exit 126", signature_},
      {"not authorised (pkexec's status 127)", "exit 127", signature_},
      {"the helper refuses the signature", "chattr -i '" + apps_.string() + "' && exec \"$@\"",
       encodeBase64("not a signature")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn(c.script);
    target_.signature = c.signature;
    const auto result = installPackage(target_, package_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
    expectUntouched();
  }
  SCOPED_TRACE("no launcher at its path");
  target_.administratorLauncher = scratch_ / "missing-pkexec";
  const auto result = installPackage(target_, package_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), expected);
  expectUntouched();
}

// The folder is writable but the bundle itself refuses the exchange: the
// shell lets its own lock go and the helper takes over, from the package file.
TEST_F(InstallAsAdministrator, ABundleThatRefusesTheRenameInAWritableFolderGoesToTheHelper) {
  immutable(false);
  ASSERT_EQ(test::runCommand({"chattr", "+i", bundle_.string()}).status, 0);
  standIn("chattr -i '" + bundle_.string() + "' && exec \"$@\"");
  const auto result = installPackage(target_, package_);
  test::runCommand({"chattr", "-i", bundle_.string()});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle_), newBundle_);
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  EXPECT_EQ(seenArguments().at(1), "app");
}

}  // namespace
}  // namespace plyx::update
