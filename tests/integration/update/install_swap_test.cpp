// The swap of new bundle for old: killed at random moments, serialised,
// falling back to two renames, and held for the process exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/install/bundle_swap.hpp"
#include "update/install/install.hpp"
#include "update/bundle/staging.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeSnapshot;

// Builds two packages of the same bundle name whose files differ in content between versions a and
// b. snapshots_[i] is the tree that installing packages_[i] must leave, so a half-swapped or mixed
// bundle equals neither snapshot.
class BundleSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmpdir_);
    for (const char* version : {"a", "b"}) {
      // Each version gets its own source folder because both bundles must be called Plyx.app, the
      // name the installed one has.
      const fs::path source = scratch_ / (std::string("build-") + version);
      std::map<std::string, std::string> files;
      for (int i = 0; i < 12; ++i)
        files["Contents/Resources/part" + std::to_string(i)] = std::string(version) + std::to_string(i);
      files["Contents/MacOS/plyx-desktop"] = std::string("exe ") + version;
      test::makeTree(source / "Plyx.app", files);
      test::markBundle(source / "Plyx.app", std::string("exe ") + version);
      // Taken after markBundle, so whatever marking writes is part of the expected tree.
      snapshots_.push_back(test::snapshotTree(source / "Plyx.app"));
      packages_.push_back(test::gnuTarPackage(source, "Plyx.app"));
    }
    fs::create_directories(apps_);
    target_.bundlePath = bundle_;
    target_.identifier = test::testIdentifier;
  }
  void makeOldBundle(const std::map<std::string, std::string>& files) {
    test::makeTree(bundle_, files);
    test::markBundle(bundle_);
  }
  // A failed ASSERT in a helper returns from the helper only; the calling test goes on with the
  // failure recorded.
  void installA() { ASSERT_TRUE(installPackage(target_, packages_[0]).has_value()); }

  // Declared first because the paths below are built from it during initialisation; members are
  // destroyed in reverse order, so it also goes last.
  test::ScratchFolder scratch_{"plyx-swap"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  fs::path apps_ = scratch_ / "Applications";
  fs::path bundle_ = apps_ / "Plyx.app";
  std::vector<TreeSnapshot> snapshots_;
  std::vector<std::vector<std::uint8_t>> packages_;
  InstallTarget target_;
};

TEST_F(BundleSwap, KilledAtAnyMomentLeavesOneWholeBundle) {
  // The placeholder matches neither snapshot, so version a goes in before the first kill;
  // otherwise an early kill would leave a whole bundle that the rounds count as broken.
  makeOldBundle({{"placeholder", ""}});
  installA();
  // Kills must land anywhere across whole installations, whose length (the
  // flush to disk above all) depends on the machine and its load: the delays
  // span twice the longest of a few installations timed here.
  long longestMicros = 0;
  // k % 2 gives 1, 0, 1, 0, so these runs install b, a, b, a and each one replaces a bundle with
  // different content. Version a is in place when the rounds begin.
  for (int k = 1; k <= 4; ++k) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(installPackage(target_, packages_[k % 2]).has_value());
    longestMicros = std::max<long>(
        longestMicros,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }
  // The seed is fixed, so the generator repeats its sequence from run to run; the delays still
  // scale with the range measured above.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<long> delayMicros(0, 2 * longestMicros);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child alternates b and a until it is killed. It leaves with _exit, not exit or return,
      // so that it neither runs on into the rest of the test nor runs destructors on its copy of
      // the fixture.
      for (std::size_t k = 1;; ++k)
        if (!installPackage(target_, packages_[k % 2])) ::_exit(3);
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    // A child that failed an installation ended with code 3 and counts as exited, not signaled.
    // Until this wait the pid stays reserved, so the kill above cannot hit another process.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the installing child stopped by itself in round " << round;
    // Nothing is cleaned between rounds: the next child installs over this bundle and beside
    // whatever the killed one left.
    const TreeSnapshot now = test::snapshotTree(bundle_);
    if (now == snapshots_[0])
      ++sawA;
    else if (now == snapshots_[1])
      ++sawB;
    else
      FAIL() << "round " << round << ": the bundle is neither the old nor the new one";
  }
  // Both outcomes occurred, so kills landed on both sides of swaps.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
  // The next start sweeps what the killed installations left beside the bundle.
  const TreeSnapshot before = test::snapshotTree(bundle_);
  sweepStagingLeftovers(bundle_, test::testIdentifier);
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  EXPECT_EQ(test::snapshotTree(bundle_), before);
}

// Thread t installs package (t + i) % 2 in its round i, so threads 0 and 2 start with a while 1
// and 3 start with b. Which of the 20 installations ends last is open, hence either snapshot is
// accepted, but a mixture is not.
TEST_F(BundleSwap, ConcurrentInstallationsRunOneAfterTheOther) {
  makeOldBundle({{"placeholder", ""}});
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i)
        if (!installPackage(target_, packages_[(t + i) % 2])) ++failures;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  const TreeSnapshot now = test::snapshotTree(bundle_);
  EXPECT_TRUE(now == snapshots_[0] || now == snapshots_[1]);
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

TEST_F(BundleSwap, TwoRenamesPutTheOldBundleBackWhenTheSecondFails) {
  test::makeTree(bundle_, {{"Contents/old", "old"}});
  const TreeSnapshot old = test::snapshotTree(bundle_);
  const fs::path backup = scratch_ / "backup";
  fs::create_directories(backup);

  // The new bundle is missing, so the second rename fails.
  auto swapped = swapBundleByTwoRenames(scratch_ / "missing", bundle_, backup / "current_app");
  ASSERT_FALSE(swapped.has_value());
  // The reported error is the one from the failed second rename, even though the old bundle was
  // moved back after it. bundleInPlace tells the caller that this move back worked.
  EXPECT_EQ(swapped.error().systemError, ENOENT);
  EXPECT_TRUE(swapped.error().bundleInPlace);
  EXPECT_EQ(test::snapshotTree(bundle_), old);
  // The backup name must be free again, because the next call uses the same path.
  EXPECT_FALSE(fs::exists(backup / "current_app"));

  const fs::path incoming = scratch_ / "incoming";
  test::makeTree(incoming, {{"Contents/new", "new"}});
  swapped = swapBundleByTwoRenames(incoming, bundle_, backup / "current_app");
  ASSERT_TRUE(swapped.has_value());
  EXPECT_EQ(test::readFile(bundle_ / "Contents/new"), "new");
  // After success the old bundle is still whole at the backup path.
  EXPECT_EQ(test::snapshotTree(backup / "current_app"), old);
}

TEST(SwapGate, ClosingWaitsForTheSwapInProgressAndRefusesLaterOnes) {
  SwapGate gate;
  ASSERT_TRUE(gate.enter());
  std::atomic<bool> closed = false;
  std::thread exiting([&] {
    gate.closeAndWait();
    closed = true;
  });
  // The pause gives the other thread time to reach closeAndWait. If that thread starts late,
  // closed is still false, so a slow machine cannot make the next check fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  gate.leave();
  exiting.join();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(gate.enter());
}

TEST_F(BundleSwap, AfterTheExitWaitNoSwapStarts) {
  makeOldBundle({{"Contents/old", "old"}});
  const TreeSnapshot old = test::snapshotTree(bundle_);
  // The process-wide gate cannot be reopened, so this runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No swap is running in the child, so this returns and leaves the gate closed. The
    // installation must then fail with an Io error, which the child reports as exit code 0;
    // success or another kind of error gives 1.
    waitForInstallSwapToFinish();
    const auto result = installPackage(target_, packages_[1]);
    ::_exit(!result && result.error().kind == UpdateErrorKind::Io ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::snapshotTree(bundle_), old);
  // The refused installation has to remove its own temporary folders, since no sweep runs here.
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
}

}  // namespace
}  // namespace plyx::update
