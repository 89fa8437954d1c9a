// Installing packages made by GNU tar and by a script into a bundle on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/install/install.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeNode;
using test::TreeSnapshot;

// Installs packages over a small bundle in a scratch Applications folder and compares whole tree
// snapshots before and after. SetUp makes the old bundle and records it; each test then builds a
// package with GNU tar or from a scripted entry list and passes it to install(), which uses the
// shared target_. A success must match the snapshot of the source tree or a written-out list,
// while the failure tests built around a list of cases use expectUntouched() to show that the old
// bundle survived and no staging folder stayed behind. TMPDIR points into the scratch folder for
// the whole test, so leftovers can be looked for there.
class InstallPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // scopedTmpdir_ has already been constructed with this path, but the folder itself exists only
    // from here on.
    fs::create_directories(tmpdir_);
    test::makeTree(bundle_, {{"Contents/Info.plist", "old plist"}, {"Contents/MacOS/plyx-desktop", "old exe"}});
    test::markBundle(bundle_, "old exe");
    // Taken after markBundle, because the marker belongs to the old state that a failed
    // installation has to preserve.
    oldBundle_ = test::snapshotTree(bundle_);
    target_.bundlePath = bundle_;
    target_.identifier = test::testIdentifier;
  }
  // After a failure: the old bundle as it was, and nothing left in TMPDIR or beside the bundle.
  void expectUntouched() {
    // These are EXPECTs, so one call reports a changed bundle and leftovers in both places
    // together.
    EXPECT_EQ(test::snapshotTree(bundle_), oldBundle_);
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  }
  UpdateResult<void> install(const std::vector<std::uint8_t>& package) { return installPackage(target_, package); }

  // The order of these members matters: each path is built from the ones above it, and scratch_ is
  // created before TMPDIR is redirected. Destruction runs the other way, so the redirection ends
  // before the folder it points into goes.
  test::ScratchFolder scratch_{"plyx-install"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  fs::path apps_ = scratch_ / "Applications";
  fs::path bundle_ = apps_ / "Plyx.app";
  TreeSnapshot oldBundle_;
  InstallTarget target_;
};

TEST_F(InstallPackage, GnuTarPackageReplacesTheBundleExactly) {
  const fs::path source = scratch_ / "build";
  // The icon's length is given because its first byte is NUL; without the 7 (three control bytes
  // and "icon") the string would end up empty.
  test::makeTree(source / "Other.app", {{"Contents/Info.plist", "new plist"},
                                        {"Contents/MacOS/plyx-desktop", "new exe"},
                                        {"Contents/Resources/empty/", ""},
                                        {"Contents/Resources/icon.icns", std::string("\0\1\2icon", 7)}});
  fs::permissions(source / "Other.app/Contents/MacOS/plyx-desktop", fs::perms(0755));
  // An unusual mode, so that a file created with default permissions would show up as a
  // difference.
  fs::permissions(source / "Other.app/Contents/Info.plist", fs::perms(0600));
  fs::create_symlink("MacOS/plyx-desktop", source / "Other.app/Contents/current");
  test::markBundle(source / "Other.app", "new exe");
  // Comes after all writes, since a later write to the file would replace the old time with the
  // current one.
  ASSERT_EQ(test::runCommand({"touch", "-d", "2020-01-02 03:04:05", (source / "Other.app/Contents/Info.plist").string()}).status, 0);
  const TreeSnapshot expected = test::snapshotTree(source / "Other.app");
  struct stat sourceStat{};
  // The expected time is read back from the source file, not worked out from the date, because
  // touch reads that date in the local time zone.
  ASSERT_EQ(::stat((source / "Other.app/Contents/Info.plist").c_str(), &sourceStat), 0);
  const auto package = test::gnuTarPackage(source, "Other.app");

  // Two seconds of slack, as a file system may stamp a file from a slightly coarser clock than the
  // one std::time reads.
  const std::time_t before = std::time(nullptr) - 2;
  const auto result = install(package);
  ASSERT_TRUE(result.has_value()) << result.error().message;

  // The top folder's name does not matter: the content lands at the bundle's own path.
  EXPECT_EQ(test::snapshotTree(bundle_), expected);
  EXPECT_FALSE(fs::exists(apps_ / "Other.app"));
  struct stat st{};
  ASSERT_EQ(::stat((bundle_ / "Contents/Info.plist").c_str(), &st), 0);
  // The file keeps its packed time from 2020, unlike the bundle folder itself, which is checked
  // below.
  EXPECT_EQ(st.st_mtim.tv_sec, sourceStat.st_mtim.tv_sec);
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  // touch gave the bundle the time of installation.
  ASSERT_EQ(::stat(bundle_.c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before);
}

TEST_F(InstallPackage, LongNamesInEveryTarFormat) {
  // A plain ustar header has 100 bytes for the name and 155 for a prefix. The path built here,
  // "Plyx.app/Contents/" plus 120 + 1 + 120 + 1 + 144, has 404 bytes, so each format has to use
  // its own extension for long names.
  const std::string longFolder(120, 'd');
  const std::string longFile = std::string(140, 'f') + ".txt";
  for (const std::string format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    const fs::path source = scratch_ / ("build-" + format);
    // The contents carry the format's name, so the pax round cannot pass on files left by the gnu
    // round.
    test::makeTree(source / "Plyx.app", {{"Contents/" + longFolder + "/" + longFolder + "/" + longFile, format},
                                         {"Contents/MacOS/plyx-desktop", "exe " + format}});
    // The link's own name and its target are both over 100 bytes, which exercises the long form
    // for link targets as well as for names.
    fs::create_symlink("../" + longFolder + "/" + longFolder + "/" + longFile,
                       source / "Plyx.app/Contents/MacOS" / ("link-" + std::string(110, 'l')));
    test::markBundle(source / "Plyx.app");
    const TreeSnapshot expected = test::snapshotTree(source / "Plyx.app");
    const auto result = install(test::gnuTarPackage(source, "Plyx.app", format));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(test::snapshotTree(bundle_), expected);
  }
  // Plain ustar, short names, made by the script.
  const auto result = install(test::scriptedPackage(scratch_.path(), test::withMarkerEntries(R"([
      {"name": "Plyx.app/", "type": "dir"},
      {"name": "Plyx.app/Contents/MacOS/plyx-desktop", "content": "ustar exe", "mode": 493}])"), "ustar"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle_),
            test::withMarkerNodes({{"Contents", {'d', "", 0755}},
                                   {"Contents/MacOS", {'d', "", 0755}},
                                   {"Contents/MacOS/plyx-desktop", {'f', "ustar exe", 0755}}}));
}

TEST_F(InstallPackage, KeepsPermissionBitsButDropsSetIdAndSticky) {
  ::umask(022);
  // In octal the modes are 493 = 0755, 1023 = 01777, 3565 = 06755, 2541 = 04755, 384 = 0600, 365 =
  // 0555 and 292 = 0444. Contents must come out as 0777 although the umask is 022, so creating it
  // with that mode is not enough. Sealed is listed before the file inside it; giving it 0555 at
  // once would stop an ordinary account from adding that file.
  const auto result = install(test::scriptedPackage(scratch_.path(), test::withMarkerEntries(R"([
      {"name": "Plyx.app/", "type": "dir", "mode": 493},
      {"name": "Plyx.app/Contents/", "type": "dir", "mode": 1023},
      {"name": "Plyx.app/Contents/MacOS/plyx-desktop", "content": "exe", "mode": 3565},
      {"name": "Plyx.app/Contents/helper", "content": "helper", "mode": 2541},
      {"name": "Plyx.app/Contents/private", "content": "private", "mode": 384},
      {"name": "Plyx.app/Contents/Sealed/", "type": "dir", "mode": 365},
      {"name": "Plyx.app/Contents/Sealed/inside", "content": "in a read-only folder", "mode": 292}])")));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // 06755 -> 0755, 04755 -> 0755 (helper 04755 = 2541), 01777 -> 0777; MacOS made with the default 0755.
  EXPECT_EQ(test::snapshotTree(bundle_),
            test::withMarkerNodes({{"Contents", {'d', "", 0777}},
                          {"Contents/MacOS", {'d', "", 0755}},
                          {"Contents/MacOS/plyx-desktop", {'f', "exe", 0755}},
                          {"Contents/helper", {'f', "helper", 0755}},
                          {"Contents/private", {'f', "private", 0600}},
                          {"Contents/Sealed", {'d', "", 0555}},
                          {"Contents/Sealed/inside", {'f', "in a read-only folder", 0444}}}));
  struct stat st{};
  ASSERT_EQ(::stat(bundle_.c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison, so a stray one would fail
  // here too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(InstallPackage, LaterEntriesReplaceEarlierOnesAndHardLinksStayInside) {
  // Order is the point of this list. The second "a" must win before "b" links to it, and the file
  // "link" must replace the symlink, not be written through it to /etc. A hard link's target is a
  // path within the archive, hence "Plyx.app/a" with the top folder.
  const auto result = install(test::scriptedPackage(scratch_.path(), test::withMarkerEntries(R"([
      {"name": "Plyx.app/a", "content": "first"},
      {"name": "Plyx.app/a", "content": "second"},
      {"name": "Plyx.app/link", "type": "symlink", "link": "/etc"},
      {"name": "Plyx.app/link", "content": "a file where a link was"},
      {"name": "Plyx.app/b", "type": "hardlink", "link": "Plyx.app/a"}])")));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle_), test::withMarkerNodes({{"a", {'f', "second", 0644}},
                                                                {"b", {'f', "second", 0644}},
                                                                {"link", {'f', "a file where a link was", 0644}}}));
  // Equal contents could also come from a copy; this holds only if both names refer to the same
  // file.
  EXPECT_TRUE(fs::equivalent(bundle_ / "a", bundle_ / "b"));
}

TEST_F(InstallPackage, RefusesEveryEntryLeadingOutside) {
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(outside);
  // An existing file makes two kinds of damage visible: a new file beside it and a change to its
  // own contents.
  test::writeFile(outside / "victim", "victim");
  const std::string out = outside.string();
  struct Case {
    const char* name;
    std::string entries;
  };
  // The entries cover three ways out: names that are absolute or climb with "..", names that pass
  // through a symlink unpacked earlier, and hard links to a file outside. A symlink pointing
  // outside is not the whole case by itself; a later entry tries to use it. The raw strings are
  // interrupted where the real path of the outside folder is inserted.
  const Case cases[] = {
      {"parent component", R"([{"name": "Plyx.app/../../evil", "content": "x"}])"},
      {"parent component below a new folder", R"([{"name": "Plyx.app/new/../../evil", "content": "x"}])"},
      {"parent component first", R"([{"name": "../outside/evil", "content": "x"}])"},
      {"absolute path", R"([{"name": ")" + out + R"(/evil", "content": "x"}])"},
      {"through an absolute symlink",
       R"([{"name": "Plyx.app/link", "type": "symlink", "link": ")" + out + R"("},
           {"name": "Plyx.app/link/evil", "content": "x"}])"},
      {"through a relative symlink to a folder",
       R"([{"name": "Plyx.app/up", "type": "symlink", "link": "../../../outside"},
           {"name": "Plyx.app/up/victim", "content": "overwritten"}])"},
      {"through a symlink deeper down",
       R"([{"name": "Plyx.app/Contents/", "type": "dir"},
           {"name": "Plyx.app/Contents/link", "type": "symlink", "link": ")" + out + R"("},
           {"name": "Plyx.app/Contents/link/sub/evil", "content": "x"}])"},
      {"hard link to an absolute path", R"([{"name": "Plyx.app/h", "type": "hardlink", "link": ")" + out +
                                             R"(/victim"}])"},
      {"hard link with parent components",
       R"([{"name": "Plyx.app/h", "type": "hardlink", "link": "Plyx.app/../../outside/victim"}])"},
      {"hard link through a symlink",
       R"([{"name": "Plyx.app/link", "type": "symlink", "link": ")" + out + R"("},
           {"name": "Plyx.app/h", "type": "hardlink", "link": "Plyx.app/link/victim"}])"},
  };
  std::vector<std::string> entryLists;
  // Each package is a marked bundle, so only the entry leading outside makes it fail.
  for (const auto& c : cases) entryLists.push_back(test::withMarkerEntries(c.entries));
  // All packages are made in one call, and packages[i] belongs to cases[i], so entryLists has to
  // keep the order of cases.
  const auto packages = test::scriptedPackages(scratch_.path(), entryLists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto result = install(packages[i]);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Io);
    expectUntouched();
    // The snapshot must hold the victim file and nothing else, so an added file fails the
    // comparison just as an overwritten one does.
    EXPECT_EQ(test::snapshotTree(outside), (TreeSnapshot{{"victim", {'f', "victim", 0644}}}));
    // "Plyx.app/../../evil" lands here when counted from Applications, and in Applications itself
    // when counted from a folder one level below it. Both places are checked.
    EXPECT_FALSE(fs::exists(scratch_ / "evil"));
    EXPECT_FALSE(fs::exists(apps_ / "evil"));
  }
}

TEST_F(InstallPackage, BrokenPackagesFailBeforeTheBundleIsTouched) {
  const fs::path source = scratch_ / "build";
  test::makeTree(source / "Plyx.app", {{"Contents/MacOS/plyx-desktop", std::string(200000, 'x')}});
  test::markBundle(source / "Plyx.app");
  const auto good = test::gnuTarPackage(source, "Plyx.app");
  auto corrupt = good;
  // XOR with a non-zero value changes each of the 16 bytes for certain, whatever they held before.
  for (std::size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 16; ++i) corrupt[i] ^= 0x5A;
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // The tar reader stops at the end-of-archive blocks; only the gzip trailer
  // can tell that the inflated bytes are not the ones packed.
  auto badChecksum = good;
  // A gzip member ends with four bytes of CRC-32 and four of length. Counted from the end, the
  // checksum takes bytes 8 to 5 and the length 4 to 1, so 6 hits the checksum here and 2 hits the
  // length below.
  badChecksum[badChecksum.size() - 6] ^= 0x01;
  auto badLength = good;
  badLength[badLength.size() - 2] ^= 0x01;
  // The same tree as in the good package, only not compressed, so the missing gzip layer is what
  // makes it fail.
  const auto plainTar = test::runCommand({"tar", "-cf", (scratch_ / "plain.tar").string(), "-C", source.string(), "Plyx.app"});
  ASSERT_EQ(plainTar.status, 0);
  const std::string notGzip = "this is not a gzip stream at all";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
  };
  const Case cases[] = {
      {"corrupt gzip stream", corrupt},
      {"truncated package", truncated},
      {"gzip checksum altered", badChecksum},
      {"gzip length altered", badLength},
      {"tar without gzip", test::readBytes(scratch_ / "plain.tar")},
      {"not an archive", {notGzip.begin(), notGzip.end()}},
      {"empty package", {}},
      {"file in place of the top folder",
       test::scriptedPackage(scratch_.path(), test::withMarkerEntries(R"([{"name": "Plyx.app", "content": "x"}])"))},
  };
  // Every case runs against the same bundle, which works because expectUntouched() confirms after
  // each one that it is still the old one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = install(c.package);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Io);
    EXPECT_FALSE(result.error().message.empty());
    expectUntouched();
  }
}

// gzip allows several members one after the other (as `cat a.gz b.gz` or a
// parallel compressor makes them): all are read, each against its own checksum.
TEST_F(InstallPackage, GzipStreamOfSeveralMembersIsReadWhole) {
  const fs::path source = scratch_ / "build";
  test::makeTree(source / "Plyx.app", {{"Contents/a", std::string(70000, 'a')}, {"Contents/b", std::string(90000, 'b')}});
  test::markBundle(source / "Plyx.app", "new exe");
  const TreeSnapshot expected = test::snapshotTree(source / "Plyx.app");
  ASSERT_EQ(test::runCommand({"tar", "-cf", (scratch_ / "p.tar").string(), "-C", source.string(), "Plyx.app"}).status, 0);
  const auto tar = test::readBytes(scratch_ / "p.tar");
  // Three members, cut in the middle of tar records.
  std::vector<std::vector<std::uint8_t>> members;
  // The odd offsets move the cuts off the 512-byte tar blocks. For a tar of 163840 bytes, say,
  // they fall at 54690 and 109231, which is 418 and 175 bytes into a block.
  const std::size_t cuts[] = {0, tar.size() / 3 + 77, 2 * tar.size() / 3 + 5, tar.size()};
  for (int m = 0; m < 3; ++m) {
    const fs::path part = scratch_ / ("part" + std::to_string(m));
    test::writeFile(part, std::string(tar.begin() + static_cast<long>(cuts[m]), tar.begin() + static_cast<long>(cuts[m + 1])));
    // gzip replaces the part with a file ending in .gz, which is the one read next. With -n it
    // stores neither name nor time in the header.
    ASSERT_EQ(test::runCommand({"gzip", "-n", part.string()}).status, 0);
    members.push_back(test::readBytes(part.string() + ".gz"));
  }
  const auto join = [&](const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto firstCrcAltered = members;
  // The seventh byte from the end lies in the checksum, the third from the end, used below, in the
  // length. Neither altered member is the last one, so checking only the final trailer would miss
  // both.
  firstCrcAltered[0][firstCrcAltered[0].size() - 7] ^= 0x01;
  auto middleLengthAltered = members;
  middleLengthAltered[1][middleLengthAltered[1].size() - 3] ^= 0x01;
  auto trailingGarbage = join(members);
  for (const char c : std::string("junk")) trailingGarbage.push_back(static_cast<std::uint8_t>(c));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
  };
  // In the last case both remaining members are intact, so their checksums pass; what gives it
  // away is that the tar inside ends too early.
  const Case broken[] = {
      {"first member's checksum altered", join(firstCrcAltered)},
      {"middle member's length altered", join(middleLengthAltered)},
      {"bytes after the last member that are no gzip member", trailingGarbage},
      {"last member missing", join({members[0], members[1]})},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    const auto result = install(c.package);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Io);
    expectUntouched();
  }
  // The bundle is still the old one after the four failures, so a match with the expected tree can
  // only come from this installation.
  const auto result = install(join(members));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle_), expected);
}

TEST_F(InstallPackage, MissingBundleIsNoBundle) {
  // The package below is complete and marked, which leaves the missing bundle as the reason for
  // the failure.
  fs::remove_all(bundle_);
  const fs::path source = scratch_ / "build";
  test::makeTree(source / "Plyx.app", {{"Contents/Info.plist", "new"}});
  test::markBundle(source / "Plyx.app");
  const auto result = install(test::gnuTarPackage(source, "Plyx.app"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (UpdateError{UpdateErrorKind::NoBundlePath, "Failed to determine updater package extract path."}));
  // expectUntouched() does not fit here, as it would look for the old bundle. Instead the path
  // must stay empty: an update does not create a bundle where none was.
  EXPECT_FALSE(fs::exists(bundle_));
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

// The installation stages beside the bundle, so where TMPDIR lies does not matter.
TEST_F(InstallPackage, TemporaryFolderOnAnotherVolumeStillInstalls) {
  struct stat shm{}, here{};
  // Differing device numbers mean different file systems. Without that, or without /dev/shm, the
  // test would prove nothing and is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(scratch_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // Used only for its unique folder name, which is borrowed for a folder under /dev/shm.
  test::ScratchFolder otherVolume{"plyx-install-xdev"};
  const fs::path otherTmp = fs::path("/dev/shm") / otherVolume.path().filename();
  fs::create_directories(otherTmp);
  test::ScopedTmpdir tmpdir(otherTmp);
  const fs::path source = scratch_ / "build";
  test::makeTree(source / "Plyx.app", {{"Contents/Info.plist", "new"}});
  test::markBundle(source / "Plyx.app", "new exe");
  const TreeSnapshot expected = test::snapshotTree(source / "Plyx.app");
  const auto result = install(test::gnuTarPackage(source, "Plyx.app"));
  // Leftovers are listed before the folder is deleted, and the folder is deleted before the first
  // ASSERT. A failing ASSERT leaves the test at once, and no scratch folder object cleans up under
  // /dev/shm.
  const auto leftInTmp = test::leftoverInstallFolders(otherTmp);
  fs::remove_all(otherTmp);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(test::snapshotTree(bundle_), expected);
  EXPECT_EQ(leftInTmp, std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

}  // namespace
}  // namespace plyx::update
