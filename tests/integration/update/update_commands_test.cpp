// The page's update commands against a loopback HTTPS update server, with
// packages made by GNU tar and signed by the minisign tool, installed into a
// scratch bundle: the whole road a page takes, and what goes wrong on it.

#include "update/commands/updater_commands.hpp"

#include "tests/support/test_shell.hpp"
#include "tests/support/bundle_fixture.hpp"
#include "tests/support/http_test_proxy.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

namespace plyx::update {
namespace {

using nlohmann::json;
using test::HttpReply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view manifestPath = "/desktop/latest.json";
constexpr std::string_view packagePath = "/packages/plyx-0.2.0.tar.gz";

// Bytes gzip cannot shrink much, so the package comes in many pieces.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  // The seed has to be non-zero, because xor and shifts turn zero into zero again and the string
  // would stay empty of noise. A fixed seed gives the same bytes on every run.
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    // Unsigned 32-bit arithmetic drops the bits shifted out, so the sequence has no undefined
    // overflow. The next line keeps the low eight bits of each step.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// SetUp builds an installed bundle, a newer one packed and signed, a server offering it and a
// shell pointed at that server. A test then changes the manifest or the routes and talks to the
// plugin through call(), as the page would.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = test::makeMinisignKeyPair(folder.path(), "maker");
    // share/old.txt exists just in the installed tree and share/new.bin just in the new one, so an
    // installation that merged the two instead of replacing the bundle would not match newTree.
    test::makeTree(installed, {{"share/old.txt", "old"}});
    test::markBundle(installed, "binary 0.1.0");
    test::makeTree(folder / "new" / "Plyx", {{"share/new.bin", noise(300'000)}});
    test::markBundle(folder / "new" / "Plyx", "binary 0.2.0");
    // tar records file modes, so the executable bit must be set before the package is made.
    fs::permissions(folder / "new" / "Plyx" / "plyx-desktop", fs::perms(0755));
    package = test::gnuTarPackage(folder / "new", "Plyx");
    // Taken from the same folder the package was made from, after its last change, so a correct
    // installation must reproduce exactly this snapshot.
    newTree = test::snapshotTree(folder / "new" / "Plyx");
    // The 300,000 noise bytes keep the package well above one piece: at 65,536 bytes a piece they
    // fill more than four, which the progress checks rely on.
    server.route(std::string(packagePath), HttpReply{.body = text(package), .pieceSize = 65536});
    serveManifest(manifest("0.2.0", signatureOf(package)));
    // The shell is an optional because its options need the server's address and the public key,
    // and the key exists only once SetUp has made it.
    shell.emplace(test::TestShell::Options{
        .updateEndpoint = server.url(manifestPath),
        .updatePubkey = keys.publicKeyBase64(),
        .components = {std::make_shared<Updater>(UpdaterSeams{
            .executablePath = [this] { return UpdateResult<fs::path>(installed / "plyx-desktop"); },
            .extraCaPem = server.caPem(),
        })},
    });
  }

  static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

  // The signing tool works on files, so the bytes go into a fresh one first; signCount gives
  // signed-0, signed-1 and so on, and no call overwrites an earlier file. A null key pair means
  // the fixture's own keys, the ones the shell trusts. The result is base64 of the tool's
  // signature, the form the manifest carries.
  std::string signatureOf(const std::vector<std::uint8_t>& bytes, const test::MinisignKeyPair* with = nullptr) {
    const auto file = folder / ("signed-" + std::to_string(signCount++));
    test::writeFile(file, text(bytes));
    return encodeBase64(test::minisignSign(with ? *with : keys, file));
  }

  // The signature covers the package bytes and not the version, so tests may pair one signature
  // with different version numbers. The path must be one the server routes, unless a failed
  // download is wanted.
  json manifest(const std::string& version, const std::string& signature, const std::string& path = std::string(packagePath)) {
    return {{"version", version},
            {"notes", "Faster start"},
            {"pub_date", "2024-05-01T12:00:00+02:00"},
            {"platforms", {{"linux-x86_64", {{"url", server.url(path)}, {"signature", signature}}}}}};
  }
  // Tests call this again to change what the next check sees; a release found by an earlier check
  // is a stored resource and keeps its id.
  void serveManifest(const json& value) { server.route(std::string(manifestPath), HttpReply::json(value.dump())); }

  test::TestShell::Answer call(const std::string& command, const json& body) {
    return shell->call("plugin:updater|" + command, body);
  }
  std::size_t storedCount() {
    std::size_t count = 0;
    // The lambda writes to a local by reference, so this relies on onMain returning after the
    // lambda has run. Releases and downloaded packages share this one table, so both are counted.
    shell->onMain([&] { count = shell->shell().webview("main")->resources.size(); });
    return count;
  }
  // Returns copies in the order the server lists them; the tests read at(0) as the first request
  // to a path and back() as the latest.
  std::vector<test::HttpRequest> requestsTo(std::string_view path) const {
    std::vector<test::HttpRequest> found;
    for (auto& request : server.requests())
      if (request.path == path) found.push_back(request);
    return found;
  }
  // The channel's messages once its end marker came: the sender is gone.
  std::vector<json> finishedChannel(std::uint32_t id) {
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. If
    // the end never comes, the test is marked failed and the messages so far are still returned.
    EXPECT_TRUE(shell->waitForChannelEnd(id)) << "channel " << id << " never ended";
    return shell->channelMessages(id);
  }
  static std::uint64_t progressSum(const std::vector<json>& messages) {
    std::uint64_t sum = 0;
    for (const auto& m : messages)
      if (m["event"] == "Progress") sum += m["data"]["chunkLength"].get<std::uint64_t>();
    return sum;
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // paths below are made from it, and it outlives everything that uses them.
  test::ScratchFolder folder{"plyx-page-update"};
  fs::path installed = folder / "installed" / "Plyx";
  // The comma expression creates the folder while the member is initialised, so it exists before
  // tmpdir, the next member, points at it.
  fs::path tmp = (fs::create_directories(folder / "tmp"), folder / "tmp");
  test::ScopedTmpdir tmpdir{tmp};
  test::MinisignKeyPair keys;
  std::vector<std::uint8_t> package;
  test::TreeSnapshot newTree;
  int signCount = 0;
  test::HttpsTestServer server;
  // Declared last so that it is destroyed first: the updater inside it holds a lambda that
  // captures this fixture and reads installed.
  std::optional<test::TestShell> shell;
};

TEST_F(UpdateCommandsTest, CheckDownloadInstallFromThePage) {
  const auto oldTree = test::snapshotTree(installed);
  const auto checked = call("check", json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  const auto rid = checked.value["rid"].get<std::uint32_t>();
  // Keys in order, the date as RFC 3339 with its offset, the manifest whole.
  EXPECT_TRUE(checked.text.starts_with(R"({"rid":)" + std::to_string(rid) +
                                          R"(,"currentVersion":"0.1.0","version":"0.2.0","date":"2024-05-01T12:00:00+02:00","body":"Faster start","rawJson":{)"))
      << checked.text;
  EXPECT_EQ(checked.value["rawJson"]["platforms"]["linux-x86_64"]["url"], server.url(packagePath));
  EXPECT_EQ(checked.value["rawJson"]["version"], "0.2.0");
  EXPECT_EQ(requestsTo(manifestPath).at(0).header("Accept"), "application/json");

  // The page passes a channel as this prefix and a number; the same number, 77, is then used to
  // read its messages.
  const auto downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:77"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  const auto bytesRid = downloaded.value.get<std::uint32_t>();
  EXPECT_NE(bytesRid, rid);
  const auto messages = finishedChannel(77);
  // The least a download with a body can send: Started, one Progress and Finished.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
  // Starts at 1 and stops before the last index, leaving out Started and Finished, which were
  // compared above.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) EXPECT_EQ(messages[i]["event"], "Progress") << i;
  EXPECT_GT(messages.size(), 4u) << "the body came in 64 KiB pieces";
  EXPECT_EQ(progressSum(messages), package.size());
  EXPECT_EQ(requestsTo(packagePath).at(0).header("Accept"), "application/octet-stream");
  EXPECT_EQ(test::snapshotTree(installed), oldTree) << "a download installs nothing";

  const auto install = call("install", {{"updateRid", rid}, {"bytesRid", bytesRid}});
  ASSERT_TRUE(install.ok) << install.value;
  EXPECT_EQ(install.value, nullptr);
  // Equality with the whole new tree also proves that share/old.txt is gone.
  EXPECT_EQ(test::snapshotTree(installed), newTree);
  EXPECT_TRUE(test::leftoverInstallFolders(tmp).empty());
  // Staging folders could be left in the temporary folder or beside the bundle, so both places are
  // searched.
  EXPECT_TRUE(test::leftoverInstallFolders(installed.parent_path()).empty());

  // The package id is spent; the release id stays and downloads again.
  EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", bytesRid}}).value,
            "The resource id " + std::to_string(bytesRid) + " is invalid.");
  const auto again = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:78"}});
  ASSERT_TRUE(again.ok) << again.value;
  // The second request shows that the package was fetched anew and not kept from the first
  // download.
  EXPECT_EQ(requestsTo(packagePath).size(), 2u);
}

TEST_F(UpdateCommandsTest, CheckAnswersFollowTheManifestAndTheOptions) {
  struct Case {
    std::string name;
    json manifest;
    json arguments;
    json expected;  // null, a version found, or {"error": start of the text}
  };
  // One signature serves all cases, since none of them goes on to download.
  const auto sig = signatureOf(package);
  json noDates = manifest("0.2.0", sig);
  noDates.erase("notes");
  noDates.erase("pub_date");
  json onlyBeta = manifest("0.2.0", sig);
  // Moves the single entry under another name, so the default lookup finds nothing while an
  // explicit target of "beta" still does.
  onlyBeta["platforms"] = {{"beta", onlyBeta["platforms"]["linux-x86_64"]}};
  const Case cases[] = {
      {"same version", manifest("0.1.0", sig), json::object(), nullptr},
      {"lower version", manifest("0.0.9", sig), json::object(), nullptr},
      {"lower version, downgrades allowed", manifest("0.0.9", sig), {{"allowDowngrades", true}}, "0.0.9"},
      {"same version, downgrades allowed", manifest("0.1.0", sig), {{"allowDowngrades", true}}, nullptr},
      {"build part differs, downgrades allowed", manifest("0.1.0+7", sig), {{"allowDowngrades", true}}, "0.1.0+7"},
      {"downgrades not allowed", manifest("0.0.9", sig), {{"allowDowngrades", false}}, nullptr},
      {"target override", onlyBeta, {{"target", "beta"}}, "0.2.0"},
      {"no entry for this system", onlyBeta, json::object(),
       {{"error", "None of the fallback platforms `[\"linux-x86_64-"}}},
      {"no date, no notes", noDates, json::object(), "0.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.manifest);
    const auto answer = call("check", c.arguments);
    // The type of expected picks the check: an object means an error, null means no update, a
    // string is the version found.
    if (c.expected.is_object()) {
      EXPECT_FALSE(answer.ok);
      // Compares the start alone; the expected text stops inside the first platform name, so the
      // rest of the list is left open.
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.expected["error"].get<std::string>())) << answer.value;
      continue;
    }
    // A failure here ends the whole test, not just this case, because the lines below need a
    // successful answer.
    ASSERT_TRUE(answer.ok) << answer.value;
    if (c.expected.is_null()) {
      EXPECT_EQ(answer.value, nullptr);
      continue;
    }
    EXPECT_EQ(answer.value["version"], c.expected);
    EXPECT_EQ(answer.value["currentVersion"], "0.1.0");
  }
  // Absent date and notes are there as null.
  serveManifest(noDates);
  const auto bare = call("check", json::object());
  // Searches the raw text because it shows the keys present with null values, and in this order.
  EXPECT_NE(bare.text.find(R"("date":null,"body":null,"rawJson":)"), std::string::npos) << bare.text;
}

TEST_F(UpdateCommandsTest, TimeoutAndProxyApplyToTheCheckAndItsDownload) {
  // The reply takes 3 s and the check below allows 300 ms, so a failure in under 2.5 s can only
  // come from the time-out and not from the late answer.
  server.route(std::string(manifestPath), HttpReply{.body = manifest("0.2.0", signatureOf(package)).dump(), .delay = 3s});
  const auto started = std::chrono::steady_clock::now();
  const auto slow = call("check", {{"timeout", 300}});
  EXPECT_FALSE(slow.ok);
  EXPECT_TRUE(slow.value.get<std::string>().starts_with("error sending request for url")) << slow.value;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

  serveManifest(manifest("0.2.0", signatureOf(package)));
  test::HttpTestProxy proxy;
  const auto viaProxy = call("check", {{"proxy", proxy.url()}});
  ASSERT_TRUE(viaProxy.ok) << viaProxy.value;
  EXPECT_EQ(proxy.tunnels().size(), 1u);
  // The download goes the way the check went.
  const auto downloaded = call("download", {{"rid", viaProxy.value["rid"]}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  // The count is a total: one tunnel for the check and one for the download, whose arguments name
  // no proxy. The setting therefore came from the stored release.
  EXPECT_EQ(proxy.tunnels().size(), 2u);

  // A download time-out of its own.
  server.route(std::string(packagePath), HttpReply{.body = text(package), .delay = 3s});
  // The check that found this release set no time-out, so the 300 ms come from this call's own
  // argument.
  const auto late = call("download", {{"rid", viaProxy.value["rid"]}, {"onEvent", "__CHANNEL__:4"}, {"timeout", 300}});
  EXPECT_FALSE(late.ok);
  EXPECT_TRUE(late.value.get<std::string>().starts_with("error sending request for url")) << late.value;
}

TEST_F(UpdateCommandsTest, CheckKeepsTheLastRepeatedHeaderAndDownloadSendsThemAll) {
  // Explicit arrays are needed: a braced list of two strings inside braces would become a JSON
  // object. The names differ in case alone, and the check must still treat them as one header.
  const json pairs = json::array({json::array({"X-Dup", "first"}), json::array({"x-dup", "second"})});
  const auto checked = call("check", {{"headers", pairs}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(requestsTo(manifestPath).back().headerValues("X-Dup"), std::vector<std::string>{"second"});
  const auto rid = checked.value["rid"];

  struct Case {
    json arguments;
    std::vector<std::string> dup;
    std::string accept;
  };
  // Without a headers argument the download reuses the check's; a given list replaces them
  // completely, so an empty list sends no X-Dup at all. A given Accept takes the place of the
  // default instead of joining it.
  const Case cases[] = {
      {json::object(), {"second"}, "application/octet-stream"},  // the check's headers again
      {{{"headers", pairs}}, {"first", "second"}, "application/octet-stream"},
      {{{"headers", json::array()}}, {}, "application/octet-stream"},
      {{{"headers", json::array({json::array({"Accept", "application/x-plyx"})})}}, {}, "application/x-plyx"},
  };
  std::uint32_t channel = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    json arguments = c.arguments;
    arguments["rid"] = rid;
    arguments["onEvent"] = "__CHANNEL__:" + std::to_string(channel++);
    const auto answer = call("download", arguments);
    ASSERT_TRUE(answer.ok) << answer.value;
    const auto request = requestsTo(packagePath).back();
    EXPECT_EQ(request.headerValues("X-Dup"), c.dup);
    EXPECT_EQ(request.headerValues("Accept"), std::vector<std::string>{c.accept});
  }
}

TEST_F(UpdateCommandsTest, TwoChecksGiveTwoUsableIds) {
  const auto first = call("check", json::object());
  const auto second = call("check", json::object());
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.value["rid"], second.value["rid"]);
  for (const auto& rid : {first.value["rid"], second.value["rid"]}) {
    const auto downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:9"}});
    EXPECT_TRUE(downloaded.ok) << downloaded.value;
  }
  // Two releases and two packages: neither the second check nor the downloads replaced anything
  // stored before.
  EXPECT_EQ(storedCount(), 4u);
}

TEST_F(UpdateCommandsTest, DownloadFailuresStoreNothingAndTellThePage) {
  const auto oldTree = test::snapshotTree(installed);
  auto other = test::makeMinisignKeyPair(folder.path(), "other");
  std::vector<std::uint8_t> changed = package;
  // Flipping one bit keeps the size the same, so the length cannot give the change away and the
  // signature has to.
  changed[changed.size() / 2] ^= 1;
  std::vector<std::uint8_t> empty;
  server.route("/changed.tar.gz", HttpReply{.body = text(changed)});
  server.route("/other-key.tar.gz", HttpReply{.body = text(package)});
  // A chunked reply announces no length, hence the null contentLength expected for it below.
  server.route("/chunked.tar.gz", HttpReply{.body = text(package), .chunked = true, .pieceSize = 50'000});
  server.route("/empty.tar.gz", HttpReply{.body = ""});
  server.route("/teapot.tar.gz", HttpReply{.status = 499, .body = "no"});

  struct Case {
    std::string path;
    std::string signature;
    std::string error;  // empty: the download succeeds
    std::string events;  // first letters of the channel's events
    json contentLength;  // of "Started", when there is one
  };
  // A bad signature still gives "SP+F", as verification comes after the whole body and its
  // Finished event. A failed status gives no events, and an empty body gives Finished alone,
  // without Started. The empty package is signed as such, so its download succeeds. No route
  // exists for /missing.tar.gz, which makes it the 404.
  const Case cases[] = {
      {"/changed.tar.gz", signatureOf(package), "The signature verification failed", "SP+F", changed.size()},
      {"/other-key.tar.gz", signatureOf(package, &other),
       "The signature was created with a different key than the one provided", "SP+F", package.size()},
      {"/missing.tar.gz", signatureOf(package), "`Download request failed with status: 404 Not Found`", "", nullptr},
      {"/teapot.tar.gz", signatureOf(package), "`Download request failed with status: 499 <unknown status code>`", "",
       nullptr},
      {"/chunked.tar.gz", signatureOf(package), "", "SP+F", nullptr},
      {"/empty.tar.gz", signatureOf(empty), "", "F", nullptr},
  };
  std::uint32_t channel = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    serveManifest(manifest("0.2.0", c.signature, c.path));
    const auto checked = call("check", json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    // Counted after the check, which stores a release of its own; the difference is then the
    // download's doing.
    const auto before = storedCount();
    const auto id = channel++;
    const auto answer = call("download", {{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:" + std::to_string(id)}});
    const auto messages = finishedChannel(id);
    // One letter per event, a run of "Progress" as "P+".
    std::string events;
    for (const auto& m : messages) {
      // Started, Progress and Finished begin with different letters, so one letter identifies the
      // event.
      const char letter = m["event"].get<std::string>().front();
      if (letter != 'P')
        events += letter;
      else if (!events.ends_with("P+"))
        events += "P+";
    }
    EXPECT_EQ(events, c.events);
    if (!messages.empty() && messages.front()["event"] == "Started") {
      EXPECT_EQ(messages.front()["data"]["contentLength"], c.contentLength);
      EXPECT_EQ(progressSum(messages), c.path == "/changed.tar.gz" ? changed.size() : package.size());
    }
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.value;
      EXPECT_EQ(storedCount(), before + 1);
    } else {
      EXPECT_EQ(answer.value, c.error);
      EXPECT_EQ(storedCount(), before) << "a failed download stores nothing";
    }
  }
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
}

TEST_F(UpdateCommandsTest, DownloadAndInstallKeepsNothing) {
  const auto checked = call("check", json::object());
  ASSERT_TRUE(checked.ok) << checked.value;
  const auto before = storedCount();
  const auto answer = call("download_and_install", {{"rid", checked.value["rid"]}, {"onEvent", "__CHANNEL__:5"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(test::snapshotTree(installed), newTree);
  // The release was already counted, so an equal number means the package was never left behind as
  // a resource.
  EXPECT_EQ(storedCount(), before);
  const auto messages = finishedChannel(5);
  EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
  EXPECT_EQ(progressSum(messages), package.size());

  // A bad signature installs nothing.
  const auto oldTree = test::snapshotTree(installed);
  // A genuine signature by the right key, but over the single byte x, while the server still sends
  // the real package.
  serveManifest(manifest("0.3.0", signatureOf(std::vector<std::uint8_t>{'x'})));
  const auto bad = call("check", json::object());
  ASSERT_TRUE(bad.ok);
  const auto refused = call("download_and_install", {{"rid", bad.value["rid"]}, {"onEvent", "__CHANNEL__:6"}});
  EXPECT_EQ(refused.value, "The signature verification failed");
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
}

TEST_F(UpdateCommandsTest, InstallWithSwappedIdsInstallsNothing) {
  const auto checked = call("check", json::object());
  ASSERT_TRUE(checked.ok);
  const auto rid = checked.value["rid"].get<std::uint32_t>();
  const auto downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(downloaded.ok);
  const auto bytesRid = downloaded.value.get<std::uint32_t>();
  const auto oldTree = test::snapshotTree(installed);
  // Both ids exist but name the other kind of resource. The error names bytesRid, the value passed
  // as updateRid, so a wrong type is reported just like an unknown id.
  EXPECT_EQ(call("install", {{"updateRid", bytesRid}, {"bytesRid", rid}}).value,
            "The resource id " + std::to_string(bytesRid) + " is invalid.");
  EXPECT_EQ(call("download", {{"rid", bytesRid}, {"onEvent", "__CHANNEL__:2"}}).value,
            "The resource id " + std::to_string(bytesRid) + " is invalid.");
  EXPECT_EQ(test::snapshotTree(installed), oldTree);
  // The release and the package are both still stored: a refused installation does not use up the
  // ids it was given.
  EXPECT_EQ(storedCount(), 2u);
}

}  // namespace
}  // namespace plyx::update
