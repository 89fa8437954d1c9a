// The whole road of an update (the package downloaded beside the bundle,
// verified, unpacked, swapped in) under faults, with the bundle on a small
// volume of its own: each ends with the old or the new bundle whole and
// runnable, no staging folder left, and an error that says what went wrong.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"
#include "update/download.hpp"
#include "update/install/install.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpReply;
using test::TreeSnapshot;

// A mount that goes with the object (lazily, so an open file cannot keep it).
struct Mount {
  fs::path at;
  bool made = false;
  ~Mount() {
    if (made) ::umount2(at.c_str(), MNT_DETACH);
  }
};

// A release: its bundle's tree and the package made from it. The executable
// is a script that prints the version, so "runnable" is checked by running it.
struct Release {
  std::string version;
  TreeSnapshot tree;
  std::string package;
};

class UpdateUnderFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmpdir_);
    fs::create_directories(volume_.at);
    // The volume holds the old bundle, a downloaded package of a few MiB, but
    // not that package unpacked beside it as well.
    if (::mount("plyx-test", volume_.at.c_str(), "tmpfs", 0, "size=5m") != 0)
      GTEST_SKIP() << "mounting a tmpfs needs root (" << std::strerror(errno) << ")";
    volume_.made = true;
    keys_ = test::makeMinisignKeyPair(scratch_.path(), "maker");
    old_ = makeRelease("0.1.0", 0);
    fs::create_directories(apps_);
    fs::copy(scratch_ / "build-0.1.0" / "Plyx", bundle_, fs::copy_options::recursive);
    new_ = makeRelease("0.2.0", 0);
  }

  Release makeRelease(const std::string& version, std::size_t randomBytes) {
    const fs::path build = scratch_ / ("build-" + version);
    test::makeTree(build / "Plyx", {{"resources/version.txt", version}});
    if (randomBytes > 0) {
      const fs::path blob = build / "Plyx/resources/blob";
      EXPECT_EQ(test::runCommand({"sh", "-c", "head -c " + std::to_string(randomBytes) + " /dev/urandom > '" +
                                                  blob.string() + "'"})
                    .status,
                0);
    }
    test::markBundle(build / "Plyx", "#!/bin/sh\necho " + version + "\n");
    const auto bytes = test::gnuTarPackage(build, "Plyx");
    return Release{version, test::snapshotTree(build / "Plyx"), std::string(bytes.begin(), bytes.end())};
  }

  std::string sign(const std::string& bytes) {
    const fs::path file = scratch_ / ("signed-" + std::to_string(signatures_++));
    test::writeFile(file, bytes);
    return encodeBase64(test::minisignSign(keys_, file));
  }

  UpdateInfo infoFor(const std::string& path, const Release& release) {
    auto settings = std::make_shared<UpdateSettings>();
    settings->pubkey = keys_.publicKeyBase64();
    UpdateInfo info;
    info.version = release.version;
    info.download_url = server_.url(path);
    info.signature = sign(release.package);
    info.settings = settings;
    info.extraCaPem = server_.caPem();
    info.bundle_path = bundle_;
    info.identifier = test::testIdentifier;
    return info;
  }

  InstallTarget target() const { return InstallTarget{.bundlePath = bundle_, .identifier = test::testIdentifier}; }

  // What the page's download_and_install does: download, then install the staged file.
  UpdateResult<void> downloadAndInstall(const UpdateInfo& info) {
    auto staged = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!staged) return std::unexpected(staged.error());
    return installPackageFile(target(), (*staged)->file());
  }

  // The bundle is one of the two releases, whole, and its executable runs.
  void expectWholeAndRunnable(const Release& expected) {
    EXPECT_EQ(test::snapshotTree(bundle_), expected.tree) << "the bundle is not release " << expected.version << " whole";
    const auto ran = test::runCommand({(bundle_ / test::testExecutable).string()});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.output, expected.version + "\n");
  }

  void expectNoStaging() {
    EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  }

  test::ScratchFolder scratch_{"plyx-update-faults"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  Mount volume_{scratch_ / "volume"};
  fs::path apps_ = volume_.at / "apps";
  fs::path bundle_ = apps_ / "Plyx";
  test::MinisignKeyPair keys_;
  Release old_, new_;
  int signatures_ = 0;
  test::HttpsTestServer server_;
};

TEST_F(UpdateUnderFaults, EachFaultLeavesOneWholeBundleNoStagingAndSaysWhy) {
  // Random bytes do not compress: this package fits the volume, unpacked beside it it does not.
  const Release big = makeRelease("0.3.0", 3'000'000);
  // The first half of the offered package, then the rest of another: the
  // file was replaced on the server while it was being sent.
  const std::size_t half = new_.package.size() / 2;
  const std::string spliced = new_.package.substr(0, half) + old_.package.substr(std::min(half, old_.package.size()));
  Mount readOnly{apps_};

  struct Case {
    const char* name;
    HttpReply reply;
    const Release& release;  // what the manifest offers (and the signature covers)
    std::function<void(UpdateInfo&)> arrange;
    UpdateErrorKind kind;
    std::string error;  // what the message says (the system's own words may surround it)
  };
  const auto nothing = [](UpdateInfo&) {};
  const Case cases[] = {
      {"no fault", HttpReply{.body = new_.package}, new_, nothing, UpdateErrorKind::Io, ""},
      {"the volume fills while unpacking", HttpReply{.body = big.package}, big, nothing, UpdateErrorKind::Io,
       "No space left on device"},
      {"the bundle's folder turned read-only between the check and the install", HttpReply{.body = new_.package},
       new_,
       [&](UpdateInfo&) {
         // A read-only bind mount of the folder: root writes through permission bits, not through this.
         ASSERT_EQ(::mount(apps_.c_str(), apps_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
         readOnly.made = true;
         ASSERT_EQ(::mount(nullptr, apps_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
       },
       UpdateErrorKind::Io, "Read-only file system"},
      {"the package is replaced on the server mid-download", HttpReply{.body = spliced, .pieceSize = 64'000}, new_,
       nothing, UpdateErrorKind::Signature, "The signature verification failed"},
      {"the connection stalls for longer than the time-out",
       HttpReply{.body = new_.package, .pieceSize = new_.package.size() / 2, .pieceDelay = 3s}, new_,
       [](UpdateInfo& info) { info.timeout = 500ms; }, UpdateErrorKind::Transfer, "Operation timed out"},
      {"the body runs past its announced length",
       HttpReply{.headers = {{"Content-Length", "100"}}, .body = new_.package, .chunked = true}, new_, nothing,
       UpdateErrorKind::Transfer,
       "error decoding response body: the package is longer than its announced length of 100 bytes"},
      {"the connection drops midway", HttpReply{.body = new_.package, .dropAfter = new_.package.size() / 2}, new_,
       nothing, UpdateErrorKind::Transfer, "error sending request for url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the old release.
    fs::remove_all(bundle_);
    fs::copy(scratch_ / "build-0.1.0" / "Plyx", bundle_, fs::copy_options::recursive);
    server_.route("/package", c.reply);
    UpdateInfo info = infoFor("/package", c.release);
    c.arrange(info);
    const auto result = downloadAndInstall(info);
    if (readOnly.made) {
      ::umount2(apps_.c_str(), 0);
      readOnly.made = false;
    }
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      expectWholeAndRunnable(new_);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
      EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
      expectWholeAndRunnable(old_);
    }
    expectNoStaging();
  }
}

// Two shells installing over the same bundle at once: the second is refused
// while the first runs, and the first completes. The first is held midway by
// a package file that is a pipe, written only once the second has tried.
TEST_F(UpdateUnderFaults, ASecondInstallationMeanwhileIsRefusedAndTheFirstCompletes) {
  const fs::path pipe = scratch_ / "package-pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) ::_exit(installPackageFile(target(), pipe) ? 0 : 3);
  // A check failing below must not leave the first waiting on its pipe.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reaper{first};

  // The first has taken the bundle when its staging folders appear; it now waits for the package.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (test::leftoverInstallFolders(apps_).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(test::leftoverInstallFolders(apps_).size(), 2u) << "the first installation did not start";

  const std::vector<std::uint8_t> bytes(new_.package.begin(), new_.package.end());
  const auto second = installPackage(target(), bytes);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), (UpdateError{UpdateErrorKind::Io, std::string(kInstallationInProgress)}));
  expectWholeAndRunnable(old_);

  {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, new_.package.data(), new_.package.size()), static_cast<ssize_t>(new_.package.size()));
    ::close(fd);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  reaper.pid = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first installation failed";
  expectWholeAndRunnable(new_);
  expectNoStaging();
}

}  // namespace
}  // namespace plyx::update
