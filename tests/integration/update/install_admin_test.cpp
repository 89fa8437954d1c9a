// The administrator path: the command run by /bin/sh, and installations into
// a folder that refuses the ordinary rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/install/admin_command.hpp"
#include "update/install/install.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::TreeNode;
using test::TreeSnapshot;

// Single quotes, double quotes and spaces appear in both paths. If the quoting broke, the shell
// would split a path or act on another name; the sibling and the lookalike folder are there to
// reveal that.
TEST(AdminShellCommand, ReplacesExactlyTheBundleWhosePathHasQuotes) {
  test::ScratchFolder scratch{"plyx-admin"};
  const fs::path apps = scratch / "O'Brien's Apps";
  const fs::path bundle = apps / "Plyx \"Beta\".app";
  test::makeTree(bundle, {{"Contents/old", "old"}});
  test::makeTree(apps / "Plyx.app", {{"Contents/keep", "sibling"}});
  test::makeTree(apps / "O'Brien", {{"keep", "lookalike"}});
  const fs::path incoming = scratch / "it's \"new\"";
  test::makeTree(incoming, {{"Contents/new", "new"}});
  // Taken before the command runs, because the incoming folder is moved away and can't be read
  // afterwards.
  const TreeSnapshot expected = test::snapshotTree(incoming);
  const TreeSnapshot siblings = test::snapshotTree(apps / "Plyx.app");

  const auto outcome = test::runCommand({"/bin/sh", "-c", adminShellCommand(bundle, incoming, "Ab3dE6")});
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(test::snapshotTree(bundle), expected);
  EXPECT_FALSE(fs::exists(incoming));
  EXPECT_EQ(test::snapshotTree(apps / "Plyx.app"), siblings);
  EXPECT_EQ(test::readFile(apps / "O'Brien/keep"), "lookalike");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The full listing also catches a backup left beside the bundle; it is sorted because directory
  // iteration has no fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"O'Brien", "Plyx \"Beta\".app", "Plyx.app"}));
}

// The source of the move does not exist, so the step that puts the new bundle in place fails. The
// command must then restore the old one, leave no folder of its own behind and still report
// failure.
TEST(AdminShellCommand, PutsTheOldBundleBackWhenTheNewOneCannotBeMovedIn) {
  test::ScratchFolder scratch{"plyx-admin"};
  const fs::path bundle = scratch / "Apps" / "Plyx.app";
  test::makeTree(bundle, {{"Contents/old", "old"}});
  const TreeSnapshot before = test::snapshotTree(bundle);
  const fs::path missing = scratch / "never unpacked";

  const auto outcome = test::runCommand({"/bin/sh", "-c", adminShellCommand(bundle, missing, "Ab3dE6")});
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(test::snapshotTree(bundle), before);
  EXPECT_EQ(test::leftoverInstallFolders(bundle.parent_path()), std::vector<std::string>{});
}

// A main thread of our own that runs posted closures in order.
class FakeMainThread {
 public:
  // Starting the thread in the initializer list is sound because thread_ is the last member: the
  // mutex, condition and queue that run() uses are already built.
  FakeMainThread() : thread_([this] { run(); }) {}
  // Sets the flag under the mutex so the worker can't miss it between testing its condition and
  // going to sleep. Closures still queued are run before the join returns.
  ~FakeMainThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
    return true;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends on work or on stopping, so an empty queue here means stopping; testing the
      // queue instead of the flag lets remaining work drain first.
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // The closure runs unlocked, so it may call post itself and other threads can go on
      // queueing.
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The bundle's folder refuses to let the bundle be renamed: immutable for
// root (who ignores permission bits), read-only for everyone else.
class InstallAsAdministrator : public ::testing::Test {
 protected:
  // Both snapshots are taken before the folder is locked. When locking is impossible the test is
  // skipped, since an ordinary rename would succeed and the administrator path would not be
  // reached.
  void SetUp() override {
    fs::create_directories(tmpdir_);
    test::makeTree(bundle_, {{"Contents/MacOS/plyx-desktop", "old exe"}});
    test::markBundle(bundle_, "old exe");
    oldBundle_ = test::snapshotTree(bundle_);
    const fs::path source = scratch_ / "build";
    test::makeTree(source / "Plyx.app", {{"Contents/MacOS/plyx-desktop", "new exe"}, {"Contents/Info.plist", "new"}});
    test::markBundle(source / "Plyx.app", "new exe");
    newBundle_ = test::snapshotTree(source / "Plyx.app");
    package_ = test::gnuTarPackage(source, "Plyx.app");
    if (!lock(true)) GTEST_SKIP() << "cannot make the bundle's folder refuse renames here";
    target_.bundlePath = bundle_;
    target_.identifier = test::testIdentifier;
    target_.runOnMainThread = [this](std::function<void()> fn) { return mainThread_.post(std::move(fn)); };
  }
  // Runs after a skipped or failed test too; without it the scratch folder could not be deleted.
  void TearDown() override { lock(false); }
  // Renaming an entry needs write permission on the folder that holds it, so the mode is changed
  // on the parent, not on the bundle. The result is false only when chattr fails for root, for
  // instance on a file system without that attribute.
  bool lock(bool on) {
    if (::geteuid() == 0)
      return test::runCommand({"chattr", on ? "+i" : "-i", apps_.string()}).status == 0;
    fs::permissions(apps_, on ? fs::perms(0555) : fs::perms(0755));
    return true;
  }
  void expectUntouched() {
    EXPECT_EQ(test::snapshotTree(bundle_), oldBundle_);
    EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
    EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  }

  // Member order matters: the paths below are built from scratch_, which is also destroyed after
  // them, while mainThread_ comes last and so is joined before anything its closures may refer to
  // goes away.
  test::ScratchFolder scratch_{"plyx-admin-install"};
  fs::path tmpdir_ = scratch_ / "tmp";
  test::ScopedTmpdir scopedTmpdir_{tmpdir_};
  fs::path apps_ = scratch_ / "Locked Apps";
  fs::path bundle_ = apps_ / "Plyx.app";
  TreeSnapshot oldBundle_, newBundle_;
  std::vector<std::uint8_t> package_;
  InstallTarget target_;
  FakeMainThread mainThread_;
};

TEST_F(InstallAsAdministrator, ApprovedCommandReplacesTheBundleFromTheMainThread) {
  // The installed bundle belongs to another account; the new one is given that owner.
  const bool root = ::geteuid() == 0;
  if (root) {
    lock(false);
    ASSERT_EQ(test::runCommand({"chown", "-R", "4242:4343", bundle_.string()}).status, 0);
    lock(true);
  }
  std::vector<std::string> seen;
  std::thread::id ranOn;
  // Stands in for the password dialog: it records the arguments and thread, unlocks the folder,
  // then runs the command without its first element, pkexec.
  target_.runAsAdministrator = [&](const std::vector<std::string>& argv) {
    seen = argv;
    ranOn = std::this_thread::get_id();
    lock(false);  // what the administrator's rights allow
    return runCommandAndWait({argv[1], argv[2], argv[3]});
  };
  const auto result = installPackage(target_, package_);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The request was made from the test's thread, so a match shows that the call was handed over
  // through runOnMainThread.
  EXPECT_EQ(ranOn, mainThread_.id());
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "pkexec");
  EXPECT_EQ(test::snapshotTree(bundle_), newBundle_);
  EXPECT_EQ(test::leftoverInstallFolders(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(test::leftoverInstallFolders(apps_), std::vector<std::string>{});
  if (root) {
    // The recursive iterator does not yield its starting folder, so the bundle itself is added by
    // hand.
    std::vector<fs::path> entries{bundle_};
    for (const auto& entry : fs::recursive_directory_iterator(bundle_)) entries.push_back(entry.path());
    for (const auto& entry : entries) {
      struct stat st{};
      // lstat examines a symbolic link itself, not the file it points to.
      ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 4242u) << entry;
      EXPECT_EQ(st.st_gid, 4343u) << entry;
    }
  }
}

// installPackage waits for a closure that may be refused, dropped, or run with a negative answer.
// In each case it must return the same error instead of waiting forever.
TEST_F(InstallAsAdministrator, EveryWayTheStepFailsLeavesTheOldBundle) {
  const UpdateError expected{UpdateErrorKind::Io, "Failed to move the new app into place"};
  struct Case {
    const char* name;
    std::function<bool(std::function<void()>)> post;
  };
  const Case cases[] = {
      {"dialog cancelled", [this](std::function<void()> fn) { return mainThread_.post(std::move(fn)); }},
      {"posting refused", [](std::function<void()>) { return false; }},
      {"closure dropped unrun", [](std::function<void()>) { return true; }},
      {"closure dropped later on another thread",
       [](std::function<void()> fn) {
         // The closure is destroyed unrun about 20 ms later on a detached thread, so the waiting
         // side has to notice the destruction itself, after post has already reported success.
         std::thread([held = std::move(fn)] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }).detach();
         return true;
       }},
  };
  // Reached in the first case alone, where it plays the cancelled dialog; the other three never
  // run the closure.
  target_.runAsAdministrator = [](const std::vector<std::string>&) { return false; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target_.runOnMainThread = c.post;
    const auto result = installPackage(target_, package_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
    expectUntouched();
  }
}

}  // namespace
}  // namespace plyx::update
