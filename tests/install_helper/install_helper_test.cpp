// The privileged install helper, run as root the way pkexec runs it, against
// real local users: the installing user and an attacker. It trusts nothing the
// user's side prepared; every way it fails leaves the installed bundle as it was.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/local_user.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/install/archive_library.hpp"
#include "update/install/install.hpp"
#include "update/bundle/staging.hpp"
#include "update/install_helper/privileged_install.hpp"
#include "update/verify/base64.hpp"

// Runs the built install helper as a child process and judges it by exit status, output text and
// snapshots of the bundle taken before and after. The fixture makes two local users once for the
// suite, then gives each test a new installed bundle, a package and a signature over it. Tests of
// refusals change one input and expect the old tree. Tests of concurrent access start a
// UserProcess, wait for its "ready" line, run the helper meanwhile, and end the process through a
// stop file. The last test drives the deb kind, which needs no installed bundle.
extern char** environ;

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeSnapshot;

// A process of a local user, running a short Python program (argv after the
// program's text), until it is told to stop through a file.
class UserProcess {
 public:
  // setpriv changes the user and group and clears the extra groups before Python starts, so the
  // program has only that user's rights. The strings in args reach it as sys.argv[1] onwards.
  UserProcess(const test::LocalUser& user, const std::string& program, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid()),
                                     "--regid=" + std::to_string(user.gid()), "--clear-groups", "/usr/bin/python3",
                                     "-c", program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers borrow the strings in argv, so argv must not change between this loop and the
    // spawn. The null pointer at the end marks the end of the list for posix_spawn.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int fds[2];
    // Close-on-exec shuts both pipe ends in the child, while the copy made onto descriptor 1 stays
    // open. Once the parent closes its write end, the child's stdout is the last one, so reading
    // ends when the child does.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // After a failed spawn the pid is not to be relied on, so it is set to -1. readLine then meets
    // the end of the pipe and returns an empty string, which fails the test's wait for "ready".
    if (::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  // Ends a program that is still looping, for example when a failed ASSERT leaves the test before
  // the stop file is written. The check on pid_ matters: kill with -1 would signal every process
  // that root may signal.
  ~UserProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  // The first line it writes (it says "ready" once it holds what it wants).
  std::string readLine() {
    std::string line;
    // Reading one byte at a time takes nothing beyond the newline, so a second call gets the next
    // line: first "ready", later the count that the race program prints.
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Blocks until the process exits by itself, so a looping program must have its stop file first.
  // Gives the exit code, or -1 if a signal ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The process is reaped and its number may be reused, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Tries to open every file below the given folders for writing, keeps what it
// gets, and on "stop" writes through every descriptor it holds; says how many
// it held under the first folder.
constexpr const char* kRaceProgram = R"py(
import os, sys, time
watched, stop = sys.argv[1], sys.argv[2]
held = {}
print("ready", flush=True)
while not os.path.exists(stop):
    for top, dirs, files in os.walk(watched):
        for name in files:
            path = os.path.join(top, name)
            if path in held: continue
            try: held[path] = os.open(path, os.O_WRONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            except OSError: pass
n = 0
for path, fd in held.items():
    try: os.write(fd, b"PWNED"); n += 1
    except OSError: pass
print(n, flush=True)
)py";

// Rewrites the user's package file, again and again, with other bytes.
constexpr const char* kRewriteProgram = R"py(
import os, sys
package, evil, stop = sys.argv[1], open(sys.argv[2], "rb").read(), sys.argv[3]
good = open(package, "rb").read()
print("ready", flush=True)
while not os.path.exists(stop):
    for data in (evil, good):
        with open(package, "r+b") as f:
            f.write(data); f.truncate()
)py";

// Holds a lock on each folder named until told to stop.
constexpr const char* kLockProgram = R"py(
import fcntl, os, sys
fds = [os.open(p, os.O_RDONLY) for p in sys.argv[2:]]
for fd in fds: fcntl.flock(fd, fcntl.LOCK_EX)
print("ready", flush=True)
while not os.path.exists(sys.argv[1]): pass
)py";

// bundle_ and oldBundle_ describe the bundle under test at the moment. A test that moves or alters
// that bundle must renew both before it calls expectUntouched.
class InstallHelper : public ::testing::Test {
 protected:
  // A failure is only recorded here, and SetUp reports it. Without root, SetUp skips before it
  // looks at the users, so a run by an ordinary account is a skip and not a failure.
  static void SetUpTestSuite() {
    auto user = test::LocalUser::make("user");
    auto attacker = test::LocalUser::make("attacker");
    if (!user || !attacker) {
      // The second user's error is read only when the first user was made, since error() belongs
      // to a result that holds no value.
      whyNoUsers_ = user ? attacker.error() : user.error();
      return;
    }
    user_.emplace(std::move(*user));
    attacker_.emplace(std::move(*attacker));
  }
  static void TearDownTestSuite() {
    user_.reset();
    attacker_.reset();
  }

  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "the install helper's tests run as root: they make local users and root-owned bundles";
    ASSERT_TRUE(user_ && attacker_) << whyNoUsers_;
    // The other accounts must be able to pass through the scratch folder to reach the package and
    // the Apps folder below it.
    fs::permissions(scratch_.path(), fs::perms(0755));
    makeInstalledBundle(apps_);
    // The installing user's own folder, holding the downloaded package.
    fs::create_directories(home_);
    ASSERT_EQ(::chown(home_.c_str(), user_->uid(), user_->gid()), 0);
    const fs::path build = scratch_ / "build";
    std::map<std::string, std::string> files = {{"resources/new.txt", "new"}, {"lib/libnew.so", "library"}};
    // Forty files of 2000 bytes, each filled with one letter: file 0 holds "a", file 25 holds "z",
    // and file 26 starts again at "a".
    for (int i = 0; i < 40; ++i) files["resources/many/" + std::to_string(i) + ".txt"] = std::string(2000, 'a' + i % 26);
    test::makeTree(build / "Plyx", files);
    test::markBundle(build / "Plyx", "new exe");
    // A file the maker left writable for everyone: it arrives writable by its owner only.
    fs::permissions(build / "Plyx/resources/new.txt", fs::perms(0666));
    // A release carries the helper too: the next update runs the one it brought.
    fs::copy_file(PLYX_TEST_INSTALL_HELPER, build / "Plyx" / installHelperFileName);
    fs::permissions(build / "Plyx" / installHelperFileName, fs::perms(0755));
    // The snapshot sees mode 0666 on new.txt, but the installed file must arrive as 0644, so the
    // expected mode is corrected by hand on the next line.
    newBundle_ = test::snapshotTree(build / "Plyx");
    newBundle_["resources/new.txt"].mode = 0644;
    package_ = userFile("package.tar.gz", test::gnuTarPackage(build, "Plyx"));
    // The signature covers the bytes of the finished archive, so the package must be written
    // before this step.
    signature_ = sign(package_);
  }

  // Points bundle_ at the given folder, so a later call with another folder redirects runHelper
  // and expectUntouched as well. The snapshot comes last, to include the helper and its mode.
  void makeInstalledBundle(const fs::path& apps) {
    bundle_ = apps / "Plyx";
    test::makeTree(bundle_, {{"resources/old.txt", "old"}});
    test::markBundle(bundle_, "old exe");
    fs::copy_file(PLYX_TEST_INSTALL_HELPER, bundle_ / installHelperFileName);
    fs::permissions(bundle_ / installHelperFileName, fs::perms(0755));
    oldBundle_ = test::snapshotTree(bundle_);
  }

  // A file in the user's folder, owned by the user.
  fs::path userFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path file = home_ / name;
    test::writeFile(file, std::string(bytes.begin(), bytes.end()));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(::chown(file.c_str(), user_->uid(), user_->gid()), 0);
    return file;
  }
  static std::string sign(const fs::path& file) {
    const test::MinisignKeyPair keys{fs::path(PLYX_TEST_HELPER_KEY_DIR) / "test_key.pub",
                                     fs::path(PLYX_TEST_HELPER_KEY_DIR) / "test_key.sec"};
    return encodeBase64(test::minisignSign(keys, file));
  }
  // No bundle path is passed: the helper replaces the bundle it is started from, so the copy
  // inside bundle_ is the one to run.
  test::CommandOutcome runHelper(const std::string& kind, const fs::path& package, const std::string& signature) {
    return test::runCommand({(bundle_ / installHelperFileName).string(), kind, package.string(), signature});
  }
  // Looks for leftovers in the folder that holds the bundle as well, since an unchanged bundle
  // alone would not show an abandoned working folder beside it.
  void expectUntouched(const fs::path& apps) {
    EXPECT_EQ(test::snapshotTree(bundle_), oldBundle_);
    EXPECT_EQ(test::leftoverInstallFolders(apps), std::vector<std::string>{});
  }
  // Every entry of the bundle is root's, and its content is the package's.
  void expectNewBundleOwnedByRoot() {
    EXPECT_TRUE(test::snapshotTree(bundle_) == newBundle_);
    // The recursive iterator yields only what lies below the bundle, so the bundle's own folder is
    // put in first.
    std::vector<fs::path> entries{bundle_};
    for (const auto& e : fs::recursive_directory_iterator(bundle_)) entries.push_back(e.path());
    for (const auto& entry : entries) {
      struct stat st{};
      ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << entry;
      // 022 is the write bit for group and for others. A mode of 0644 gives 0 here, while 0666
      // would give 022 and fail.
      EXPECT_EQ(st.st_mode & 022, 0u) << entry;
    }
  }

  static inline std::optional<test::LocalUser> user_, attacker_;
  static inline std::string whyNoUsers_;
  // Must stay above apps_ and home_: members are initialized in the order they are declared, and
  // both paths are built from this one.
  test::ScratchFolder scratch_{"plyx-helper-tests"};
  fs::path apps_ = scratch_ / "Apps";
  fs::path home_ = scratch_ / "home";
  fs::path bundle_;
  TreeSnapshot oldBundle_, newBundle_;
  fs::path package_;
  std::string signature_;
};

TEST_F(InstallHelper, ReplacesItsOwnBundleWithTheVerifiedPackageOwnedByRoot) {
  const auto outcome = runHelper("app", package_, signature_);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  expectNewBundleOwnedByRoot();
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

// Each case expects its own piece of the output, because a nonzero status alone would not show
// that the intended check refused. All cases share one bundle, which works because none may change
// it.
TEST_F(InstallHelper, EveryRefusalLeavesTheInstalledBundleUntouched) {
  const fs::path build = scratch_ / "other-build";
  test::makeTree(build / "NoMarker", {{"plyx-desktop", "exe"}});
  test::markBundle(build / "OtherApp", "exe", "org.example.other");
  test::makeTree(build / "OtherExe", {{"resources/x", "x"}});
  test::markBundle(build / "OtherExe");
  // Renamed after marking, so the marker is still there and only the executable's name differs
  // from what the helper expects.
  fs::rename(build / "OtherExe" / test::testExecutable, build / "OtherExe" / "other-exe");
  const fs::path noMarker = userFile("no-marker.tar.gz", test::gnuTarPackage(build, "NoMarker"));
  const fs::path otherApp = userFile("other-app.tar.gz", test::gnuTarPackage(build, "OtherApp"));
  const fs::path otherExe = userFile("other-exe.tar.gz", test::gnuTarPackage(build, "OtherExe"));
  const fs::path link = home_ / "link.tar.gz";
  // The link leads to the good package and is used with its good signature, so the link itself is
  // the only ground for refusal.
  fs::create_symlink(package_, link);
  const fs::path fifo = home_ / "fifo.tar.gz";
  // Nobody writes to this FIFO. A plain blocking open for reading would wait for a writer, and the
  // test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path corrupt = userFile("corrupt.tar.gz", {0x1f, 0x8b, 8, 0, 1, 2, 3});

  const test::MinisignKeyPair otherKeys = test::makeMinisignKeyPair(scratch_.path(), "other-maker");
  // A well-formed signature over the very package that installs elsewhere, so only the key is
  // wrong.
  const std::string otherKeySignature = encodeBase64(test::minisignSign(otherKeys, package_));
  struct Case {
    const char* name;
    std::string kind;
    fs::path package;
    std::string signature;
    const char* reason;
  };
  // The packages with a wrong content carry a valid signature of their own. They pass the
  // signature check and must be stopped by the later look at what they hold.
  const Case cases[] = {
      {"signature of another package", "app", package_, sign(otherApp), "signature is refused"},
      {"signature made with another key", "app", package_, otherKeySignature, "signature is refused"},
      {"signature that is no signature", "app", package_, "bm90IGEgc2lnbmF0dXJl", "signature is refused"},
      {"package without a marker", "app", noMarker, sign(noMarker), "holds no bundle"},
      {"package of another app", "app", otherApp, sign(otherApp), "holds no bundle"},
      {"package with another executable", "app", otherExe, sign(otherExe), "holds no bundle"},
      {"corrupt package", "app", corrupt, sign(corrupt), "cannot unpack"},
      {"package path through a link", "app", link, signature_, "cannot open the package"},
      {"a FIFO at the package path", "app", fifo, signature_, "not a regular file"},
      {"a relative package path", "app", "package.tar.gz", signature_, "usage"},
      {"an unknown kind", "rpm", package_, signature_, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = runHelper(c.kind, c.package, c.signature);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << outcome.output;
    expectUntouched(apps_);
  }
}

TEST_F(InstallHelper, RefusesToRunFromAFolderThatIsNoBundleOfThisApp) {
  fs::remove(bundle_ / bundleMarkerFileName);
  // Removing the marker changed the bundle, so the snapshot is taken again; otherwise
  // expectUntouched would report the test's own edit.
  oldBundle_ = test::snapshotTree(bundle_);
  const auto missing = runHelper("app", package_, signature_);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("is no bundle of com.plyxapp.desktop"), std::string::npos) << missing.output;
  expectUntouched(apps_);
  test::markBundle(bundle_, "old exe", "org.example.other");
  oldBundle_ = test::snapshotTree(bundle_);
  const auto other = runHelper("app", package_, signature_);
  EXPECT_NE(other.status, 0);
  expectUntouched(apps_);
}

TEST_F(InstallHelper, AFullVolumeLeavesTheInstalledBundleUntouched) {
  const fs::path volume = scratch_ / "small";
  fs::create_directories(volume);
  // Room for the installed bundle and a little more, not for the package's copy.
  const auto room = fs::file_size(PLYX_TEST_INSTALL_HELPER) + 256 * 1024;
  // The volume holds the helper's size plus 262144 bytes. The installed bundle uses up the
  // helper's share, and the new tree brings 1048576 bytes of noise, so its copy cannot fit.
  const std::string options = "size=" + std::to_string(room) + ",mode=0755";
  if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, options.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  // Unmounts on every way out, including a failed ASSERT. As a local it goes before the fixture's
  // scratch folder does, and MNT_DETACH works even while something still uses the volume.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{volume};
  // Moves the test onto the small volume: from here bundle_ and oldBundle_ mean this bundle, not
  // the one SetUp made.
  makeInstalledBundle(volume / "Apps");
  // Content that does not compress: the package fits in the user's folder, not twice on the small volume.
  std::string noise(1024 * 1024, '\0');
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  // A short read would leave zero bytes in the buffer, which compress well and would weaken the
  // premise above.
  ASSERT_EQ(std::fread(noise.data(), 1, noise.size(), random), noise.size());
  std::fclose(random);
  const fs::path build = scratch_ / "big-build";
  test::makeTree(build / "Plyx", {{"resources/noise.bin", noise}});
  test::markBundle(build / "Plyx", "new exe");
  const fs::path big = userFile("big.tar.gz", test::gnuTarPackage(build, "Plyx"));
  const auto outcome = runHelper("app", big, sign(big));
  EXPECT_NE(outcome.status, 0);
  // The output must carry the system's text for a full disk, which shows that the run got as far
  // as writing and was not refused earlier.
  EXPECT_NE(outcome.output.find(std::strerror(ENOSPC)), std::string::npos) << outcome.output;
  expectUntouched(volume / "Apps");
}

// The helper loads libarchive only to unpack. Where the loader finds, under its
// name, something else (LD_LIBRARY_PATH comes first), the installation fails
// before anything is written, and says which library and what is missing.
TEST_F(InstallHelper, AnArchiveLibraryThatCannotBeLoadedLeavesTheInstalledBundleUntouched) {
  Dl_info zlib{};
  // dladdr tells which file zlibVersion was loaded from. That gives the second case a real shared
  // library which loads but has no archive_read_new.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::zlibVersion), &zlib), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> makeStandIn;
    const char* reason;
  };
  const Case cases[] = {
      {"a file that is no library", [](const fs::path& file) { test::writeFile(file, std::string(4096, 'x')); },
       archiveLibraryName},
      {"a library without libarchive's functions",
       [&](const fs::path& file) { fs::copy_file(zlib.dli_fname, file); }, "archive_read_new"},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path libraries = scratch_ / ("libraries-" + std::to_string(folder++));
    fs::create_directories(libraries);
    c.makeStandIn(libraries / archiveLibraryName);
    // env sets the variable for this one command, so the plain run at the end of the test finds
    // the usual library.
    const auto outcome = test::runCommand({"env", "LD_LIBRARY_PATH=" + libraries.string(),
                                           (bundle_ / installHelperFileName).string(), "app", package_.string(),
                                           signature_});
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find("cannot unpack the package: The archive library could not be loaded: "),
              std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << outcome.output;
    expectUntouched(apps_);
  }
  // The same helper, finding the real library, installs the package.
  const auto outcome = runHelper("app", package_, signature_);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  expectNewBundleOwnedByRoot();
}

// The attacks a local user can try while the helper runs.
TEST_F(InstallHelper, TheInstallingUserCannotKeepAWritableDescriptorOnTheNewTree) {
  const fs::path stop = scratch_ / "stop";
  // Watches the folder above the bundle, so the program also tries files in any working folder the
  // helper makes beside it, before they are moved into place.
  UserProcess attacker(*user_, kRaceProgram, {apps_.string(), stop.string()});
  ASSERT_EQ(attacker.readLine(), "ready");
  // Every round replaces the bundle again, which gives the watching program three chances to open
  // a new file for writing.
  for (int round = 0; round < 3; ++round) {
    const auto outcome = runHelper("app", package_, signature_);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
  }
  test::writeFile(stop, "");
  // The count of successful writes comes after the stop file appears. An empty line here would
  // mean that the program died, so it fails the test too.
  EXPECT_EQ(attacker.readLine(), "0");
  EXPECT_EQ(attacker.wait(), 0);
  // Checked after the program has tried its writes, so a write that got through would also show as
  // changed content.
  expectNewBundleOwnedByRoot();
}

TEST_F(InstallHelper, APackageChangedAfterItsCheckIsNeverInstalled) {
  const fs::path build = scratch_ / "evil-build";
  test::makeTree(build / "Plyx", {{"resources/new.txt", "evil"}});
  test::markBundle(build / "Plyx", "evil exe");
  const fs::path evil = scratch_ / "evil.tar.gz";
  const auto evilBytes = test::gnuTarPackage(build, "Plyx");
  test::writeFile(evil, std::string(evilBytes.begin(), evilBytes.end()));
  const fs::path stop = scratch_ / "stop";
  // The program rewrites the file in place, so a descriptor the helper already has open sees the
  // changing bytes too. It runs as the package's owner and therefore may write.
  UserProcess rewriter(*user_, kRewriteProgram, {package_.string(), evil.string(), stop.string()});
  ASSERT_EQ(rewriter.readLine(), "ready");
  // A run may read a mixture of both packages and refuse it, so the number of successes is left
  // open and only counted.
  int installed = 0;
  for (int round = 0; round < 8; ++round) {
    const auto outcome = runHelper("app", package_, signature_);
    if (outcome.status == 0) ++installed;
    // Whatever the helper read, only the signed tree or the old one is ever in place.
    const TreeSnapshot now = test::snapshotTree(bundle_);
    // Both trees are allowed in every round: the old one until the first success, and the new one
    // afterwards, even when a later round is refused.
    EXPECT_TRUE(now == oldBundle_ || now == newBundle_) << outcome.output;
  }
  test::writeFile(stop, "");
  rewriter.wait();
  if (installed > 0) expectNewBundleOwnedByRoot();
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

TEST_F(InstallHelper, ALockHeldByAnotherUserDoesNotBlockTheInstallation) {
  const fs::path stop = scratch_ / "stop";
  // flock needs only a descriptor, and one opened for reading will do. A user who can merely read
  // these folders can therefore lock them.
  UserProcess locker(*attacker_, kLockProgram, {stop.string(), apps_.string(), bundle_.string()});
  ASSERT_EQ(locker.readLine(), "ready");
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = runHelper("app", package_, signature_);
  const auto took = std::chrono::steady_clock::now() - started;
  // Releases the locks before the assertions, once the time has been taken.
  test::writeFile(stop, "");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  expectNewBundleOwnedByRoot();
  // The lock that counts is the helper's own; nobody waited for the attacker's.
  EXPECT_LT(took, std::chrono::seconds(2));
  // The same for an installation without the helper (root may replace this bundle itself).
  const auto bytes = test::readBytes(package_);
  // Given neither a signature nor a launcher, this call replaces the bundle within the test's own
  // process. The locks are already released here, so what counts is the lock file it leaves.
  const auto direct = installPackage(InstallTarget{.bundlePath = bundle_, .identifier = test::testIdentifier}, bytes);
  EXPECT_TRUE(direct.has_value()) << direct.error().message;
  struct stat lock{};
  ASSERT_EQ(::lstat(installationLockPath(bundle_).c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, 0u);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. Exactly
  // 0600 means no other ordinary user can open the file, and so none can lock it.
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

// In a folder every user may write (sticky, like /tmp), another user can put
// something at the lock's name first: it is never used as the lock, and the
// installation is refused with the installed bundle untouched.
TEST_F(InstallHelper, AnotherUsersFileAtTheLocksNameIsNeverTheLock) {
  fs::permissions(apps_, fs::perms(01777));
  const fs::path lock = installationLockPath(bundle_);
  // The chmod follows the creation because the umask may narrow the mode given to open. The link
  // variant points at a file that exists and belongs to root, so following it would find a
  // root-owned file.
  const std::string plant = R"py(
import os, sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "file": os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o666)); os.chmod(path, 0o666)
else: os.symlink("/etc/passwd", path)
print("ready", flush=True)
)py";
  for (const char* kind : {"file", "link"}) {
    SCOPED_TRACE(kind);
    // Clears what the round before planted. Removing a link takes away the link and not its
    // target, and a missing file is no error in the first round.
    fs::remove(lock);
    UserProcess planter(*attacker_, plant, {kind, lock.string()});
    ASSERT_EQ(planter.readLine(), "ready");
    // The program ends by itself after planting, so the helper starts only when the name is taken.
    planter.wait();
    const auto outcome = runHelper("app", package_, signature_);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find("cannot take the installation lock"), std::string::npos) << outcome.output;
    expectUntouched(apps_);
    // The same obstacle must stop an installation without the helper, which reports it in its own
    // words.
    const auto direct = installPackage(InstallTarget{.bundlePath = bundle_, .identifier = test::testIdentifier},
                                       test::readBytes(package_));
    ASSERT_FALSE(direct.has_value());
    EXPECT_NE(direct.error().message.find("is not this account's own"), std::string::npos) << direct.error().message;
    expectUntouched(apps_);
  }
}

// The deb kind: the same verification, then the package's own fields, then
// the package manager (in a private root here, never the machine's own).
TEST_F(InstallHelper, InstallsOnlyASignedDebOfOurPackageAndArchitecture) {
  const fs::path root = PLYX_TEST_DPKG_ROOT;
  // This folder is fixed when the tests are built and is not part of the scratch folder, so the
  // state of an earlier run must go first.
  fs::remove_all(root);
  for (const char* sub : {"var/lib/dpkg/updates", "var/lib/dpkg/info"}) fs::create_directories(root / sub);
  // An empty status file is a package database with nothing installed.
  test::writeFile(root / "var/lib/dpkg/status", "");
  const auto deb = [&](const std::string& name, const std::string& package, const std::string& architecture) {
    const fs::path tree = scratch_ / ("deb-" + name);
    test::makeTree(tree, {{"DEBIAN/control", "Package: " + package + "\nVersion: 0.2.0\nArchitecture: " + architecture +
                                                 "\nMaintainer: Plyx <dev@plyx.app>\nDescription: the update\n"},
                          {"usr/lib/plyx-desktop/VERSION", "0.2.0\n"}});
    const fs::path file = home_ / (name + ".deb");
    // The option records root as the owner of the packed files, whoever owns the tree on disk.
    const auto built = test::runCommand({"dpkg-deb", "--build", "--root-owner-group", tree.string(), file.string()});
    EXPECT_EQ(built.status, 0) << built.output;
    return file;
  };
  const fs::path ours = deb("ours", "plyx-desktop", "amd64");
  const auto runDeb = [&](const fs::path& file, const std::string& signature) {
    // Runs the helper from where it was built, not from bundle_: for this kind it need not sit
    // inside an installed bundle.
    return test::runCommand({PLYX_TEST_INSTALL_HELPER, "deb", file.string(), signature});
  };
  struct Case {
    const char* name;
    fs::path file;
    std::string signature;
    const char* reason;
  };
  const fs::path otherName = deb("other-name", "plyx-desktop-extra", "amd64");
  const fs::path otherArch = deb("other-arch", "plyx-desktop", "arm64");
  const fs::path allArch = deb("all-arch", "plyx-desktop", "all");
  // These must run before the good package. They would install the same VERSION file, and its
  // absence is the proof that nothing was installed.
  const Case refused[] = {
      {"another package's name", otherName, sign(otherName), "is not plyx-desktop for amd64"},
      {"another architecture", otherArch, sign(otherArch), "is not plyx-desktop for amd64"},
      {"architecture all", allArch, sign(allArch), "is not plyx-desktop for amd64"},
      {"a signature of another file", ours, sign(otherName), "signature is refused"},
      {"a .deb that is no .deb", package_, signature_, "cannot read the .deb"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const auto outcome = runDeb(c.file, c.signature);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << outcome.output;
    EXPECT_FALSE(fs::exists(root / "usr/lib/plyx-desktop/VERSION"));
  }
  const auto installed = runDeb(ours, sign(ours));
  ASSERT_EQ(installed.status, 0) << installed.output;
  // The content is compared as well as the status, which shows that the package was unpacked into
  // the private root.
  EXPECT_EQ(test::readFile(root / "usr/lib/plyx-desktop/VERSION"), "0.2.0\n");
  // The private copy the package manager read is gone.
  for (const auto& entry : fs::directory_iterator("/tmp"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("plyx-install-helper-")) << entry.path();
}

}  // namespace
}  // namespace plyx::update
