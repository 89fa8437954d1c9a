// Only a marked bundle is ever replaced, and only by a marked bundle of the
// same app; the work is staged beside it on its own file system, and what a
// killed installation left there is swept.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/install/install.hpp"
#include "update/bundle/staging.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeSnapshot;

// One error serves every folder that fails the bundle check, whatever the reason, so callers can't
// tell the cases below apart by it.
const UpdateError noBundle{UpdateErrorKind::NoBundlePath, "Failed to determine updater package extract path."};

class InstallBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmpdir_);
    const fs::path source = scratch_ / "build";
    test::makeTree(source / "Plyx-0.2.0", {{"resources/new.txt", "new"}});
    test::markBundle(source / "Plyx-0.2.0", "new exe");
    newBundle_ = test::snapshotTree(source / "Plyx-0.2.0");
    package_ = test::gnuTarPackage(source, "Plyx-0.2.0");
  }
  // Leaves the two administrator callbacks at their defaults, so these tests exercise the ordinary
  // installation.
  InstallTarget targetFor(const fs::path& folder) {
    return InstallTarget{.bundlePath = folder, .identifier = test::testIdentifier};
  }

  test::ScratchFolder scratch_{"plyx-install-bundle"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  TreeSnapshot newBundle_;
  std::vector<std::uint8_t> package_;
};

// The package is valid in every case, so the refusal must come from the folder. Comparing whole
// snapshots shows that nothing inside was changed, and the leftover checks cover both places where
// staging could have been created.
TEST_F(InstallBundle, FoldersThatAreNoBundleOfThisAppAreNeverTouched) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a bin folder shared with other programs",
       [](const fs::path& f) {
         test::makeTree(f, {{"plyx-desktop", "exe"}, {"other-tool", "tool"}, {"notes/readme", "mine"}});
       }},
      {"a marker of another app",
       [](const fs::path& f) {
         test::makeTree(f, {{"other-tool", "tool"}});
         test::markBundle(f, "exe", "org.example.other");
       }},
      {"a marker whose executable is missing",
       [](const fs::path& f) {
         // The marker itself is valid; with the executable gone it must not be enough.
         test::markBundle(f);
         fs::remove(f / test::testExecutable);
       }},
      {"a marker that is no JSON",
       [](const fs::path& f) {
         test::makeTree(f, {{"plyx-desktop", "exe"}, {std::string(bundleMarkerFileName), "{not json"}});
       }},
      {"a root-owned, read-only system folder",
       [](const fs::path& f) {
         // Changing the owner takes effect only when the test runs as root; for other users the
         // mode alone makes the folder read-only.
         test::makeTree(f, {{"plyx-desktop", "exe"}, {"ls", "ls"}});
         ::chown(f.c_str(), 0, 0);
         fs::permissions(f, fs::perms(0555));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder parent{"plyx-unmarked"};
    const fs::path folder = parent / "bin";
    c.make(folder);
    const TreeSnapshot before = test::snapshotTree(folder);
    const auto result = installPackage(targetFor(folder), package_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), noBundle);
    EXPECT_EQ(test::snapshotTree(folder), before);
    EXPECT_EQ(test::leftoverInstallFolders(parent.path()), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
    // Gives write permission back so that the scratch parent can remove the read-only folder's
    // contents.
    fs::permissions(folder, fs::perms(0755));
  }
}

// The installed bundle is valid here, so the refusal must come from the package. Each package
// lacks one requirement: the marker, the executable, its exact name, its place beside the marker,
// or the right identifier.
TEST_F(InstallBundle, PackagesThatHoldNoBundleOfThisAppAreRefused) {
  const fs::path apps = scratch_ / "apps";
  const fs::path bundle = apps / "Plyx";
  test::markBundle(bundle, "old exe");
  test::makeTree(bundle, {{"resources/old.txt", "old"}});
  const TreeSnapshot before = test::snapshotTree(bundle);
  const std::string marker = test::testMarkerText();
  const std::string otherMarker = test::testMarkerText("org.example.other");
  struct Case {
    const char* name;
    std::string entries;
  };
  // Mode 493 is octal 0755. The marker is itself JSON text, so dump() turns it into a quoted,
  // escaped string that can sit inside the entry list.
  const Case cases[] = {
      {"no marker", R"([{"name": "P/plyx-desktop", "content": "exe", "mode": 493}])"},
      {"no executable", R"([{"name": "P/plyx-bundle.json", "content": )" + nlohmann::json(marker).dump() + "}]"},
      {"the executable under another name",
       R"([{"name": "P/plyx-bundle.json", "content": )" + nlohmann::json(marker).dump() +
           R"(}, {"name": "P/plyx", "content": "exe", "mode": 493}])"},
      {"the executable one folder down",
       R"([{"name": "P/plyx-bundle.json", "content": )" + nlohmann::json(marker).dump() +
           R"(}, {"name": "P/bin/plyx-desktop", "content": "exe", "mode": 493}])"},
      {"another app's marker",
       R"([{"name": "P/plyx-bundle.json", "content": )" + nlohmann::json(otherMarker).dump() +
           R"(}, {"name": "P/plyx-desktop", "content": "exe", "mode": 493}])"},
  };
  std::vector<std::string> lists;
  for (const auto& c : cases) lists.push_back(c.entries);
  // All packages are built in one call, in the order of the cases, so index i refers to the same
  // case in both arrays.
  const auto packages = test::scriptedPackages(scratch_.path(), lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto result = installPackage(targetFor(bundle), packages[i]);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::Io, "The update package holds no bundle of "
                                                                "com.plyxapp.desktop with the executable plyx-desktop"}));
    EXPECT_EQ(test::snapshotTree(bundle), before);
    EXPECT_EQ(test::leftoverInstallFolders(apps), std::vector<std::string>{});
  }
}

// A bundle on its own small file system (a separate /home, a removable disk)
// while TMPDIR lies elsewhere: the staging beside the bundle keeps the swap a rename.
TEST_F(InstallBundle, BundleOnItsOwnFileSystemInstalls) {
  const fs::path mountPoint = scratch_ / "volume";
  fs::create_directories(mountPoint);
  // Mounting needs privileges that an ordinary user or a container often lacks, so the test is
  // skipped there instead of failing.
  if (::mount("plyx-test", mountPoint.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno) << ")";
  // Unmounts when the test body ends, also after a failed ASSERT, and so before the fixture
  // deletes the scratch folder around it. MNT_DETACH works even while something still uses the
  // volume.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const fs::path bundle = mountPoint / "Plyx";
  test::markBundle(bundle, "old exe");
  const auto result = installPackage(targetFor(bundle), package_);
  // rename fails across file systems, so a bundle unpacked under TMPDIR could not simply be
  // renamed into place here.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle), newBundle_);
  EXPECT_EQ(test::leftoverInstallFolders(mountPoint), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
}

TEST_F(InstallBundle, LeftoversOfKilledInstallationsAreSwept) {
  const fs::path apps = scratch_ / "apps";
  const fs::path bundle = apps / "Plyx";
  test::markBundle(bundle, "old exe");
  const TreeSnapshot installed = test::snapshotTree(bundle);
  const std::string tag(stagingOwnerFileName);
  // The leftovers differ in how they can be recognised: A and B carry the owner file, C is empty.
  // The hidden folder has a foreign name, and D lacks the leading dot, so both must stay.
  test::makeTree(apps, {{".shell_updated_appAAAAAA/half/unpacked", "x"},
                        {".shell_updated_appAAAAAA/" + tag, test::testIdentifier},
                        {".shell_current_appBBBBBB/" + tag, test::testIdentifier},
                        {".shell_updated_appCCCCCC/", ""},
                        {".hidden-of-the-user/keep", "keep"},
                        {"shell_updated_appDDDDDD/not-ours-without-the-dot", "keep"}});
  // These two have no owner file; the marked bundle identifies them, inside current_app for F and
  // in the folder itself for G. The installed bundle is present, so the backup in F is not needed
  // and is deleted.
  test::markBundle(apps / ".shell_current_appFFFFFF/current_app", "older exe");
  test::markBundle(apps / ".shell_updated_appGGGGGG", "unpacked exe");
  ::chmod((apps / ".shell_updated_appAAAAAA/half").c_str(), 0500);  // read-only folders go too
  // An installation still running holds its folder; the sweep leaves it.
  auto running = StagingFolder::create(apps, extractFolderPrefix, test::testIdentifier);
  ASSERT_TRUE(running.has_value());
  test::writeFile(running->path() / "in-progress", "busy");

  sweepStagingLeftovers(bundle, test::testIdentifier);
  auto left = test::leftoverInstallFolders(apps);
  std::sort(left.begin(), left.end());
  // The helper also lists the name without a dot, so D shows up here as kept. The running folder
  // comes first because a dot sorts before a letter.
  EXPECT_EQ(left, (std::vector<std::string>{running->path().filename().string(), "shell_updated_appDDDDDD"}));
  EXPECT_EQ(test::readFile(apps / ".hidden-of-the-user/keep"), "keep");
  EXPECT_EQ(test::snapshotTree(bundle), installed);
  EXPECT_EQ(test::readFile(running->path() / "in-progress"), "busy");

  // Killed between moving the bundle aside and putting the new one in: it comes back.
  fs::create_directories(apps / ".shell_current_appEEEEEE");
  // Recreates the state between the two renames: no installed bundle, and the old one inside a
  // backup folder. No owner file is written, so the bundle's own marker has to identify it.
  fs::rename(bundle, apps / ".shell_current_appEEEEEE/current_app");
  sweepStagingLeftovers(bundle, test::testIdentifier);
  // The restored tree must equal the one from the start of the test, and its emptied backup folder
  // is removed too.
  EXPECT_EQ(test::snapshotTree(bundle), installed);
  EXPECT_FALSE(fs::exists(apps / ".shell_current_appEEEEEE"));
}

// In a folder shared with other apps, only this app's leftovers are touched:
// another app's backup is neither deleted nor restored as ours, and nothing
// another account made is ours however it is named.
TEST_F(InstallBundle, TheSweepLeavesAnotherAppsLeftoversAlone) {
  // The bundle is deliberately not created, so the sweep is looking for a backup to restore and
  // could pick the wrong one.
  const fs::path apps = scratch_ / "shared";
  const fs::path bundle = apps / "Plyx";
  const std::string tag(stagingOwnerFileName);
  test::markBundle(apps / ".shell_current_appOTHER1/current_app", "their exe", "org.example.other");
  test::markBundle(apps / ".shell_updated_appOTHER2", "their exe", "org.example.other");
  // The third and fifth folders hold data but nothing that says whose it is, and the fourth names
  // another app in its owner file. Unlike the empty folder in the previous test, an unidentified
  // folder with contents must be kept.
  test::makeTree(apps, {{".shell_updated_appOTHER3/their-download.tar.gz", "theirs"},
                        {".shell_updated_appOTHER4/" + tag, "org.example.other"},
                        {".shell_updated_appOTHER4/their-download.tar.gz", "theirs"},
                        {".shell_current_appOTHER5/current_app/their-data", "theirs"}});
  // Ours by every sign but its owner: made by another account.
  const bool root = ::geteuid() == 0;
  if (root) {
    // The marker names this app, so ownership by account 4242 is all that sets the folder apart.
    // Handing a folder to another account needs root, so other users go without this case.
    test::markBundle(apps / ".shell_current_appOTHER6/current_app", "planted exe");
    ASSERT_EQ(::chown((apps / ".shell_current_appOTHER6").c_str(), 4242, 4242), 0);
  }
  // Our own backup of a bundle that is missing, beside all of it.
  test::markBundle(apps / ".shell_current_appOURS01/current_app", "our exe");
  // Taken beforehand, because the sweep moves this bundle out of its backup folder.
  const TreeSnapshot ours = test::snapshotTree(apps / ".shell_current_appOURS01/current_app");
  std::map<std::string, TreeSnapshot> theirs;
  // The sixth folder exists only under root, hence the check before its snapshot.
  for (const char* name : {".shell_current_appOTHER1", ".shell_updated_appOTHER2", ".shell_updated_appOTHER3",
                           ".shell_updated_appOTHER4", ".shell_current_appOTHER5", ".shell_current_appOTHER6"})
    if (fs::exists(apps / name)) theirs[name] = test::snapshotTree(apps / name);

  sweepStagingLeftovers(bundle, test::testIdentifier);
  // Of three backups that contain a current_app folder, or four under root, the one belonging to
  // this app and account must be chosen.
  EXPECT_EQ(test::snapshotTree(bundle), ours);
  EXPECT_FALSE(fs::exists(apps / ".shell_current_appOURS01"));
  for (const auto& [name, snapshot] : theirs) EXPECT_EQ(test::snapshotTree(apps / name), snapshot) << name;
}

// Faults during an installation, each ending with the old bundle whole and no
// staging folder left, on a small file system of the bundle's own.
TEST_F(InstallBundle, FaultsLeaveTheOldBundleWholeAndNoStaging) {
  // The volume holds 2 MiB, enough for the small test bundles but not for the large package built
  // below.
  const fs::path mountPoint = scratch_ / "small";
  fs::create_directories(mountPoint);
  if (::mount("plyx-test", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno) << ")";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const fs::path bundle = mountPoint / "Plyx";
  test::markBundle(bundle, "old exe");
  const TreeSnapshot before = test::snapshotTree(bundle);

  // Random bytes do not compress: unpacked, this overfills the 2 MiB volume.
  const fs::path big = scratch_ / "big";
  test::makeTree(big / "Plyx", {{"resources/blob", ""}});
  // 3,000,000 bytes against 2,097,152 on the volume, so unpacking must run out of space. makeTree
  // has already created the folder that the shell redirects into.
  ASSERT_EQ(test::runCommand({"sh", "-c", "head -c 3000000 /dev/urandom > '" + (big / "Plyx/resources/blob").string() + "'"})
                .status,
            0);
  test::markBundle(big / "Plyx", "new exe");
  const auto overfilling = test::gnuTarPackage(big, "Plyx");
  // Half of a valid package, so the archive breaks off before its end.
  const std::vector<std::uint8_t> cut(package_.begin(), package_.begin() + static_cast<long>(package_.size() / 2));

  // Changes the flags of the existing mount without losing its contents; passing 0 makes it
  // writable again.
  const auto remount = [&](unsigned long flags) {
    return ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | flags, "size=2m") == 0;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    bool readOnly;  // the volume turned read-only between the check and the install
  };
  const Case cases[] = {
      {"the volume fills while unpacking", overfilling, false},
      {"the package ends midway", cut, false},
      {"the bundle's volume turned read-only", package_, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly) {
      ASSERT_TRUE(remount(MS_RDONLY)) << std::strerror(errno);
    }
    const auto result = installPackage(targetFor(bundle), c.package);
    // Made writable before the checks on the result, so a failing one does not leave the volume
    // read-only for the cases that follow.
    if (c.readOnly) {
      ASSERT_TRUE(remount(0)) << std::strerror(errno);
    }
    // Just the failure is required, because the three faults arise at different steps; the state
    // left on disk is what the test pins down.
    ASSERT_FALSE(result.has_value());
    // All cases share one bundle and one snapshot, so the old bundle has to survive the three
    // faults in a row.
    EXPECT_EQ(test::snapshotTree(bundle), before);
    EXPECT_EQ(test::leftoverInstallFolders(mountPoint), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace plyx::update
