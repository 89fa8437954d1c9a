// The silent start-up update task against a loopback HTTPS update server,
// installing into a scratch bundle: what it fetches, what it installs, and
// that every failure leaves the installed bundle as it was.

#include "product/product_shell.hpp"
#include "update/commands/updater_commands.hpp"
#include "update/bundle/staging.hpp"
#include "update/update_task.hpp"
#include "update/update_task_start.hpp"

#include "tests/support/test_shell.hpp"
#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace plyx::update {
namespace {

using nlohmann::json;
using test::HttpReply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = test::makeMinisignKeyPair(folder.path(), "maker");
    test::makeTree(installed, {{"share/old.txt", "old"}});
    test::markBundle(installed, "binary 0.1.0");
    test::makeTree(folder / "new" / "Plyx", {{"share/new.txt", "new"}});
    test::markBundle(folder / "new" / "Plyx", "binary 0.2.0");
    package = test::gnuTarPackage(folder / "new", "Plyx");
    newTree = test::snapshotTree(folder / "new" / "Plyx");
    oldTree = test::snapshotTree(installed);
    server.route("/pkg.tar.gz", HttpReply{.body = std::string(package.begin(), package.end())});
  }

  std::string signatureOf(const std::vector<std::uint8_t>& bytes) {
    const auto file = folder / ("signed-" + std::to_string(signCount++));
    test::writeFile(file, std::string(bytes.begin(), bytes.end()));
    return encodeBase64(test::minisignSign(keys, file));
  }
  void offer(const std::string& version, const std::string& signature) {
    const json manifest = {{"version", version},
                           {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg.tar.gz")}, {"signature", signature}}}}}};
    server.route("/desktop/latest.json", HttpReply::json(manifest.dump()));
  }

  // A shell "installed" in the scratch bundle at 0.1.0.
  // With `more`, the product's own start-up pieces besides the updater.
  test::TestShell& start(std::string endpoint, std::vector<std::shared_ptr<Component>> more = {}) {
    std::vector<std::shared_ptr<Component>> components{std::make_shared<Updater>(UpdaterSeams{
        .executablePath = [this] { return UpdateResult<fs::path>(installed / "plyx-desktop"); },
        .extraCaPem = server.caPem(),
    })};
    for (auto& component : more)
      if (component->name() != components.front()->name()) components.push_back(std::move(component));
    shell.emplace(test::TestShell::Options{
        .updateEndpoint = std::move(endpoint),
        .updatePubkey = keys.publicKeyBase64(),
        .components = std::move(components),
    });
    return *shell;
  }

  // Polls (at most 30 s) while the detached task may be swapping the folder:
  // a walk that loses its way just tries again.
  void waitForTheNewTree() {
    const auto installedNow = [&] {
      try {
        return test::snapshotTree(installed) == newTree;
      } catch (const std::exception&) {
        return false;
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!installedNow() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }

  test::ScratchFolder folder{"plyx-update-task"};
  fs::path installed = folder / "installed" / "Plyx";
  fs::path tmp = (fs::create_directories(folder / "tmp"), folder / "tmp");
  test::ScopedTmpdir tmpdir{tmp};
  test::MinisignKeyPair keys;
  std::vector<std::uint8_t> package;
  test::TreeSnapshot newTree, oldTree;
  int signCount = 0;
  test::HttpsTestServer server;
  std::optional<test::TestShell> shell;
};

TEST_F(UpdateTaskTest, NoNewerReleaseAsksOnceAndFetchesNothing) {
  for (const char* version : {"0.1.0", "0.0.9"}) {
    SCOPED_TRACE(version);
    offer(version, signatureOf(package));
    const auto before = server.hits("/desktop/latest.json");
    runUpdateTask(start(server.url("/desktop/latest.json")).shell());
    EXPECT_EQ(server.hits("/desktop/latest.json"), before + 1);
    EXPECT_EQ(server.hits("/pkg.tar.gz"), 0u);
    EXPECT_EQ(test::snapshotTree(installed), oldTree);
  }
}

// Run from a folder that is no marked bundle (a shared bin folder): the task
// asks nothing, fetches nothing and touches nothing, even with a newer release offered.
TEST_F(UpdateTaskTest, WithoutAMarkedBundleTheTaskDoesNothing) {
  offer("0.2.0", signatureOf(package));
  fs::remove(installed / "plyx-bundle.json");
  test::makeTree(installed.parent_path(), {{".shell_updated_appAAAAAA/left", "from a killed run"}});
  const auto before = test::snapshotTree(installed.parent_path());
  runUpdateTask(start(server.url("/desktop/latest.json")).shell());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(test::snapshotTree(installed.parent_path()), before);
}

// A marked bundle: what a killed installation of this app left beside it
// goes before the check; another app's leftover stays.
TEST_F(UpdateTaskTest, LeftoversBesideTheBundleAreSweptAtStart) {
  offer("0.1.0", signatureOf(package));
  const std::string tag(stagingOwnerFileName);
  test::makeTree(installed.parent_path(), {{".shell_updated_appAAAAAA/left", "from a killed run"},
                                           {".shell_updated_appAAAAAA/" + tag, test::testIdentifier},
                                           {".shell_current_appBBBBBB/current_app/old", "old"},
                                           {".shell_current_appBBBBBB/" + tag, test::testIdentifier},
                                           {".shell_updated_appCCCCCC/theirs", "another app's"},
                                           {".shell_updated_appCCCCCC/" + tag, "org.example.other"}});
  runUpdateTask(start(server.url("/desktop/latest.json")).shell());
  EXPECT_EQ(server.hits("/desktop/latest.json"), 1u);
  EXPECT_EQ(test::leftoverInstallFolders(installed.parent_path()), std::vector<std::string>{".shell_updated_appCCCCCC"});
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
}

TEST_F(UpdateTaskTest, UnreachableEndpointChangesNothing) {
  offer("0.2.0", signatureOf(package));
  runUpdateTask(start("https://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/desktop/latest.json").shell());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
  EXPECT_TRUE(test::leftoverInstallFolders(tmp).empty());
  EXPECT_TRUE(test::leftoverInstallFolders(installed.parent_path()).empty());
  // The shell goes on working.
  EXPECT_TRUE(shell->shell().webview("main"));
}

TEST_F(UpdateTaskTest, NewerSignedReleaseIsInstalled) {
  offer("0.2.0", signatureOf(package));
  runUpdateTask(start(server.url("/desktop/latest.json")).shell());
  EXPECT_EQ(server.hits("/desktop/latest.json"), 1u);
  EXPECT_EQ(server.hits("/pkg.tar.gz"), 1u);
  EXPECT_EQ(test::snapshotTree(installed), newTree);
  EXPECT_TRUE(test::leftoverInstallFolders(tmp).empty());
  EXPECT_TRUE(test::leftoverInstallFolders(installed.parent_path()).empty());
}

TEST_F(UpdateTaskTest, BadSignatureInstallsNothing) {
  auto other = package;
  other.back() ^= 0x55;
  offer("0.2.0", signatureOf(other));
  runUpdateTask(start(server.url("/desktop/latest.json")).shell());
  EXPECT_EQ(server.hits("/pkg.tar.gz"), 1u);
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
  EXPECT_TRUE(test::leftoverInstallFolders(tmp).empty());
  EXPECT_TRUE(test::leftoverInstallFolders(installed.parent_path()).empty());
}

TEST_F(UpdateTaskTest, TheProductStartsItDetached) {
  offer("0.2.0", signatureOf(package));
  // Served slowly: the shell is ready and answering long before the task ends.
  server.route("/pkg.tar.gz", HttpReply{.body = std::string(package.begin(), package.end()), .delay = 500ms});
  auto& running = start(server.url("/desktop/latest.json"), productShellParts(CompiledSettings{}, {}).builderComponents);
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
  waitForTheNewTree();
  EXPECT_EQ(test::snapshotTree(installed), newTree);
  EXPECT_EQ(running.quit(), 0);
}

TEST_F(UpdateTaskTest, TheFirstFinishedPageLoadLetsTheTaskGo) {
  offer("0.2.0", signatureOf(package));
  // Only the page load can open the gate within the test's time.
  start(server.url("/desktop/latest.json"), {std::make_shared<UpdateTaskStart>(UpdateLogSwitches{}, 1h)});
  waitForTheNewTree();
  EXPECT_EQ(test::snapshotTree(installed), newTree);
}

}  // namespace
}  // namespace plyx::update
