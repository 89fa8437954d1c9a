// The page's update commands on the headless backend: header pairs, check
// options, the records the page receives, and every answer that comes before
// the network (argument errors, resource ids, installation of bad bytes).

#include "update/commands/command_options.hpp"
#include "bridge/family_registry.hpp"
#include "update/commands/updater_commands.hpp"
#include "update/commands/page_resources.hpp"

#include "tests/support/test_shell.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using nlohmann::json;
using Pairs = HeaderPairs;

TEST(UpdateCommandHeaders, NamesAndValuesAreCheckedAndRepeatsFollowTheCommand) {
  struct Case {
    Pairs pairs;
    std::string error;  // empty: accepted
  };
  // Names are limited to the token characters of HTTP, values are wider: a tab and bytes above
  // 0x7f pass, other control characters do not. One bad pair refuses the whole list, even after a
  // good one. The explicit length 3 keeps the zero byte inside the string, which a plain literal
  // would cut off.
  const Case cases[] = {
      {{{"X-Trace", "a b"}, {"accept", "*/*"}}, ""},
      {{{"!#$%&'*+-.^_`|~09azAZ", "v"}}, ""},
      {{{"X-Tab", "a\tb"}}, ""},
      {{{"X-Utf8", "caf\xc3\xa9"}}, ""},
      {{{"X-Empty", ""}}, ""},
      {{{"", "v"}}, "invalid HTTP header name"},
      {{{"X Space", "v"}}, "invalid HTTP header name"},
      {{{"X:Colon", "v"}}, "invalid HTTP header name"},
      {{{"caf\xc3\xa9", "v"}}, "invalid HTTP header name"},
      {{{"X-Ok", "v"}, {"Bad(", "v"}}, "invalid HTTP header name"},
      {{{"X-Nul", std::string("a\0b", 3)}}, "failed to parse header value"},
      {{{"X-Bs", "a\x08"}}, "failed to parse header value"},
      {{{"X-Lf", "a\nInjected: yes"}}, "failed to parse header value"},
      {{{"X-Cr", "a\r"}}, "failed to parse header value"},
      {{{"X-Us", "\x1f"}}, "failed to parse header value"},
      {{{"X-Del", "\x7f"}}, "failed to parse header value"},
  };
  for (const auto& c : cases) {
    // How repeats are treated must not change what is accepted, so every row runs both ways.
    for (const bool keepAll : {false, true}) {
      auto headers = headerMapFromPairs(c.pairs, keepAll);
      if (c.error.empty()) {
        ASSERT_TRUE(headers) << c.pairs.front().first << ": " << headers.error().message;
        // Order and spelling survive: "accept" is not rewritten to another case.
        EXPECT_EQ(headers->entries(), c.pairs);
      } else {
        ASSERT_FALSE(headers) << c.pairs.back().first;
        EXPECT_EQ(headers.error(), (UpdateError{UpdateErrorKind::Header, c.error}));
      }
    }
  }

  // A check keeps the last value of a repeated name (any case); a download keeps all, in order.
  const Pairs repeated{{"X-Dup", "first"}, {"X-Other", "o"}, {"x-dup", "second"}};
  // The earlier entry is removed rather than overwritten, so the name ends up in the place and the
  // spelling of its last use, after X-Other.
  EXPECT_EQ(headerMapFromPairs(repeated, false)->entries(), (Pairs{{"X-Other", "o"}, {"x-dup", "second"}}));
  EXPECT_EQ(headerMapFromPairs(repeated, true)->entries(), repeated);
}

TEST(UpdateCommandCheckOptions, PageArgumentsBecomeCheckOptions) {
  auto none = pageCheckOptions({});
  ASSERT_TRUE(none);
  // What the page leaves out stays unset instead of turning into a default value.
  EXPECT_FALSE(none->headers || none->timeout || none->proxy || none->target || none->versionRule);

  auto all = pageCheckOptions({.headers = Pairs{{"X-A", "1"}, {"X-A", "2"}},
                               .timeoutMs = 1500,
                               .proxy = "http://proxy.test:3128",
                               .target = "linux-beta",
                               .allowDowngrades = true});
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(all->headers->entries(), (Pairs{{"X-A", "2"}}));
  EXPECT_EQ(all->timeout, std::chrono::milliseconds(1500));
  // The proxy comes back in its parsed form, which is why it gains a final slash.
  EXPECT_EQ(all->proxy, "http://proxy.test:3128/");
  EXPECT_EQ(all->target, "linux-beta");
  ASSERT_TRUE(all->versionRule);

  // An explicit false is the same as no argument: no rule is set.
  EXPECT_FALSE(pageCheckOptions({.allowDowngrades = false})->versionRule);
  EXPECT_EQ(pageCheckOptions({.proxy = "proxy.test:3128"}).error(),
            (UpdateError{UpdateErrorKind::UrlSyntax, "relative URL without a base"}));
  // Headers are looked at before the proxy.
  EXPECT_EQ(pageCheckOptions({.headers = Pairs{{"bad name", ""}}, .proxy = "nope"}).error().kind,
            UpdateErrorKind::Header);
}

TEST(UpdateCommandCheckOptions, DowngradeRuleTakesAnyDifferentVersion) {
  // The running version carries build metadata on purpose: with this rule "0.1.0" and
  // "0.1.0+build.8" differ from it and count as updates, as does the older "0.0.9". Only the very
  // same version is not one.
  const auto running = *SemVer::parse("0.1.0+build.7");
  const std::pair<const char*, bool> cases[] = {
      {"0.1.0+build.7", false}, {"0.1.0", true},       {"0.1.0+build.8", true}, {"0.0.9", true},
      {"0.1.0-rc.1+build.7", true}, {"0.2.0+build.7", true}, {"1.1.0+build.7", true}, {"0.1.1+build.7", true},
  };
  // The rule is copied out of a temporary result and must keep working after that result is gone.
  const auto rule = pageCheckOptions({.allowDowngrades = true})->versionRule;
  for (const auto& [version, update] : cases) {
    Release release;
    release.version = *SemVer::parse(version);
    EXPECT_EQ(rule(running, release), update) << version;
  }
}

// The smallest release that can be turned into a record: no date and no body, so tests add these
// when they need them.
UpdateInfo foundRelease() {
  UpdateInfo info;
  info.current_version = "0.1.0";
  info.version = "0.2.0";
  info.raw_json = json::parse(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://d.test/p","signature":"s"}}})");
  return info;
}

TEST(UpdateMetadata, KeysInOrderWithDateAndBodyAlwaysPresent) {
  // 4000000000 is above 2147483647, the largest signed 32-bit number, so an id printed as signed
  // would show up as negative.
  auto bare = updateMetadataJson(4000000000u, foundRelease());
  ASSERT_TRUE(bare);
  // The whole text is compared, since the order of the outer keys is part of the check. Inside
  // rawJson the keys come out sorted, because nlohmann::json keeps objects in a sorted map:
  // "platforms" moves ahead of "version" although the source had it second.
  EXPECT_EQ(*bare,
            R"({"rid":4000000000,"currentVersion":"0.1.0","version":"0.2.0","date":null,"body":null,)"
            R"("rawJson":{"platforms":{"linux-x86_64":{"signature":"s","url":"https://d.test/p"}},"version":"0.2.0"}})");

  struct Case {
    DateTime date;
    std::string text;
  };
  // The last two numbers of each date are the nanosecond and the offset in minutes: 500'000'000 is
  // written as .5, and -330 as -05:30.
  const Case dates[] = {
      {{2024, 5, 1, 10, 0, 0, 0, 0}, "2024-05-01T10:00:00Z"},
      {{2024, 5, 1, 12, 0, 0, 500'000'000, 120}, "2024-05-01T12:00:00.5+02:00"},
      {{1999, 12, 31, 23, 59, 59, 1, -330}, "1999-12-31T23:59:59.000000001-05:30"},
  };
  for (const auto& c : dates) {
    auto info = foundRelease();
    info.date = c.date;
    info.body = "Faster \"start\"";
    auto text = updateMetadataJson(1, info);
    ASSERT_TRUE(text) << c.text;
    // Parsing the record again proves that the quotes in the body were escaped; otherwise the text
    // would not be valid JSON.
    const auto value = json::parse(*text);
    EXPECT_EQ(value["date"], c.text);
    EXPECT_EQ(value["body"], "Faster \"start\"");
  }

  auto info = foundRelease();
  info.date = DateTime{10000, 1, 1};
  // A date that cannot be written fails the whole record instead of being passed off as null.
  EXPECT_EQ(updateMetadataJson(1, info).error(), (UpdateError{UpdateErrorKind::DateFormat, "Failed to format date"}));
}

TEST(UpdateDownloadEvents, MessagesOfTheChannel) {
  EXPECT_EQ(downloadStartedJson(1234), R"({"event":"Started","data":{"contentLength":1234}})");
  // An unknown length is sent as null with the key still there, so the page can tell it from a
  // length of 0.
  EXPECT_EQ(downloadStartedJson(std::nullopt), R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(downloadProgressJson(65536), R"({"event":"Progress","data":{"chunkLength":65536}})");
  EXPECT_EQ(downloadFinishedJson(), R"({"event":"Finished"})");
}

// The shell with the bridge and the updater; the endpoint is a loopback port
// nobody listens on, so a check that passes its options fails at the transfer.
class UpdateCommandsShell : public ::testing::Test {
 protected:
  // The executablePath seam gives the updater a path in the scratch bundle, so an installation in
  // these tests works on that bundle. The lambda reads the member through this each time it is
  // called.
  UpdateCommandsShell()
      : shell({.updateEndpoint = "https://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) +
                                 "/desktop/latest.json",
               .components = {std::make_shared<Updater>(UpdaterSeams{
                   .executablePath = [this] { return UpdateResult<std::filesystem::path>(bundle / "plyx-desktop"); },
               })}}) {
    // Puts "old" into the bundle; the tests read it back to see whether an installation touched
    // anything.
    test::markBundle(bundle, "old");
  }

  // Adds the object to the page's resource table on the main thread. The lambda holds references
  // to local variables and id is read straight after, so this relies on onMain() returning only
  // once the lambda has run.
  ResourceId store(std::shared_ptr<PageResource> object) {
    ResourceId id = 0;
    shell.onMain([&] { id = shell.shell().webview("main")->resources.add(std::move(object)); });
    return id;
  }
  bool stored(ResourceId id) {
    bool found = false;
    shell.onMain([&] { found = shell.shell().webview("main")->resources.contains(id); });
    return found;
  }

  // A verified package file as `download` keeps it.
  std::shared_ptr<const StagedPackage> stagedFile(const std::string& content) {
    auto staging = StagingFolder::create(folder.path(), extractFolderPrefix);
    EXPECT_TRUE(staging.has_value());
    // The path is taken before the folder is moved into the package below, since a moved-from
    // folder can no longer be asked for it.
    const std::filesystem::path file = staging->path() / "package";
    test::writeFile(file, content);
    return std::make_shared<const StagedPackage>(std::move(*staging), file);
  }

  // The order of these three matters: bundle is derived from folder, and the shell's updater reads
  // bundle. The shell comes last, so it is built after both and destroyed before them.
  test::ScratchFolder folder{"plyx-commands"};
  std::filesystem::path bundle = folder / "bundle";
  test::TestShell shell;
};

// A header argument as the page sends it: an array of [name, value] arrays.
json headerArray(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  json array = json::array();
  for (const auto& [name, value] : pairs) array.push_back(json::array({name, value}));
  return array;
}

// The table fixes an order as well as texts. For check, all arguments are read by type first, then
// the header contents are judged, then the proxy. For download, rid is read before onEvent, and
// the id is looked up before the header contents are judged, so a bad name with an unknown id
// reports the id.
TEST_F(UpdateCommandsShell, ArgumentsAreReadInOrderAndRejectedWithTheirTexts) {
  struct Case {
    std::string command;
    json body;
    std::string error;  // the whole text, or its start when it ends in "..."
  };
  const std::string missingChannel = "invalid args `onEvent` for command `download`: command download missing required key onEvent";
  // In the first row the nested braces make a JSON object, as nlohmann::json does for a list of
  // pairs that start with a string; the others call json::array to avoid that. 4294967296 is 2^32,
  // one past the largest 32-bit id. A null proxy or allowDowngrades counts as left out, so that
  // row gets as far as the network.
  const Case cases[] = {
      {"check", {{"headers", {{"X-A", "1"}}}, {"timeout", 5}},
       "invalid args `headers` for command `check`: invalid type: object, expected a sequence"},
      {"check", {{"headers", json::array({json::array({"X-A"})})}},
       "invalid args `headers` for command `check`: invalid length 1, expected a tuple of size 2"},
      {"check", {{"headers", json::array({json::array({"X-A", "1", "2"})})}},
       "invalid args `headers` for command `check`: invalid length 3, expected a tuple of size 2"},
      {"check", {{"headers", json::array({json::array({"X-A", 1})})}},
       "invalid args `headers` for command `check`: invalid type: number `1`, expected a string"},
      {"check", {{"timeout", -1}}, "invalid args `timeout` for command `check`: ..."},
      {"check", {{"timeout", 1.5}}, "invalid args `timeout` for command `check`: ..."},
      {"check", {{"proxy", 8080}}, "invalid args `proxy` for command `check`: ..."},
      {"check", {{"target", true}}, "invalid args `target` for command `check`: ..."},
      {"check", {{"allowDowngrades", "yes"}}, "invalid args `allowDowngrades` for command `check`: ..."},
      // Every argument is read before the headers' contents are looked at.
      {"check", {{"headers", headerArray({{"bad name", "v"}})}, {"allowDowngrades", 1}},
       "invalid args `allowDowngrades` for command `check`: ..."},
      {"check", {{"headers", headerArray({{"bad name", "v"}})}, {"proxy", "nope"}}, "invalid HTTP header name"},
      {"check", {{"headers", headerArray({{"X-A", "a\r\nX-B: b"}})}}, "failed to parse header value"},
      {"check", {{"proxy", "proxy.test:3128"}}, "relative URL without a base"},
      // Accepted options reach the network: the endpoint does not answer.
      {"check",
       {{"headers", headerArray({{"X-A", "a\tb"}})}, {"timeout", 2000}, {"proxy", nullptr}, {"target", "linux"},
        {"allowDowngrades", nullptr}},
       "error sending request for url (https://127.0.0.1:..."},
      {"download", json::object(), "invalid args `rid` for command `download`: command download missing required key rid"},
      {"download", {{"rid", -1}, {"onEvent", "__CHANNEL__:1"}}, "invalid args `rid` for command `download`: ..."},
      {"download", {{"rid", 4294967296}, {"onEvent", "__CHANNEL__:1"}}, "invalid args `rid` for command `download`: ..."},
      {"download", {{"rid", 7}}, missingChannel},
      {"download", {{"rid", 7}, {"onEvent", "channel 1"}}, "invalid channel value `channel 1`, expected a string in the `__CHANNEL__:ID` format"},
      {"download", {{"rid", 7}, {"onEvent", "__CHANNEL__:1"}, {"timeout", "5"}},
       "invalid args `timeout` for command `download`: ..."},
      {"download", {{"rid", 7}, {"onEvent", "__CHANNEL__:1"}, {"headers", headerArray({{"bad name", "v"}})}},
       "The resource id 7 is invalid."},
      {"download_and_install", {{"rid", 7}, {"onEvent", "__CHANNEL__:1"}}, "The resource id 7 is invalid."},
      {"download_and_install", {{"onEvent", "__CHANNEL__:1"}},
       "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid"},
      {"install", {{"bytesRid", 1}}, "invalid args `updateRid` for command `install`: command install missing required key updateRid"},
      {"install", {{"updateRid", 1}}, "invalid args `bytesRid` for command `install`: command install missing required key bytesRid"},
      {"install", {{"updateRid", 1}, {"bytesRid", 2}}, "The resource id 1 is invalid."},
  };
  for (const auto& c : cases) {
    const auto answer = shell.call("plugin:updater|" + c.command, c.body);
    SCOPED_TRACE(c.command + " " + c.body.dump());
    EXPECT_FALSE(answer.ok);
    // A refused command answers with a plain string, not an object; without this check the get
    // below would throw on another type.
    ASSERT_TRUE(answer.value.is_string()) << answer.value;
    const auto text = answer.value.get<std::string>();
    if (c.error.ends_with("...")) {
      // Only the start is compared, with the three dots cut off, because the rest holds details
      // such as the port, which changes from run to run.
      EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - 3))) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
  }
}

TEST_F(UpdateCommandsShell, ResourceIdsMustHoldTheRightKind) {
  auto info = foundRelease();
  // The release needs a bundle path and an identifier for the last call, which gets past the id
  // checks and into the installation.
  info.bundle_path = bundle;
  info.identifier = test::testIdentifier;
  const auto updateRid = store(std::make_shared<FoundUpdate>(info));
  const auto bytesRid = store(std::make_shared<DownloadedPackage>(stagedFile("notgz")));
  // Gives a JSON string, so it can be compared directly with the answer's value.
  const auto invalid = [](ResourceId id) { return json("The resource id " + std::to_string(id) + " is invalid."); };

  // A package id is not a release, and the other way round.
  EXPECT_EQ(shell.call("plugin:updater|download", {{"rid", bytesRid}, {"onEvent", "__CHANNEL__:5"}}).value,
            invalid(bytesRid));
  // Both ids are swapped here. The error names the one given as updateRid, because that one is
  // looked up first.
  EXPECT_EQ(shell.call("plugin:updater|install", {{"updateRid", bytesRid}, {"bytesRid", updateRid}}).value,
            invalid(bytesRid));
  // With a proper release the check moves on to the second id, which is no package.
  EXPECT_EQ(shell.call("plugin:updater|install", {{"updateRid", updateRid}, {"bytesRid", updateRid}}).value,
            invalid(updateRid));
  // Refused ids must leave the installed files alone.
  EXPECT_EQ(test::readFile(bundle / "plyx-desktop"), "old");

  // Bytes that are no gzip stream: the installation's error, the bundle and both entries stay.
  const auto failed = shell.call("plugin:updater|install", {{"updateRid", updateRid}, {"bytesRid", bytesRid}});
  EXPECT_FALSE(failed.ok);
  ASSERT_TRUE(failed.value.is_string());
  EXPECT_FALSE(failed.value.get<std::string>().empty());
  EXPECT_EQ(test::readFile(bundle / "plyx-desktop"), "old");
  // A failed installation uses up neither id; both objects are still in the table afterwards.
  EXPECT_TRUE(stored(updateRid));
  EXPECT_TRUE(stored(bytesRid));
}

// The page's downloaded package is a file; closing its id removes the file and its folder.
TEST_F(UpdateCommandsShell, ClosingADownloadedPackageRemovesItsFile) {
  auto staged = stagedFile("verified bytes");
  // Copied now, because the pointer is moved away on the next line.
  const std::filesystem::path file = staged->file();
  // Moving the pointer leaves the table's object as the holder. A reference kept in this test
  // would keep the package alive past close(), and the file would still be there.
  const auto rid = store(std::make_shared<DownloadedPackage>(std::move(staged)));
  ASSERT_TRUE(std::filesystem::exists(file));
  shell.onMain([&] { (void)shell.shell().webview("main")->resources.close(rid); });
  EXPECT_FALSE(std::filesystem::exists(file));
  // The parent is the staging folder made for this one package, so it has to go along with the
  // file.
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST(UpdatePageTimeout, MillisecondsBeyondADurationMeanNoLimit) {
  // The edge is the signed 64-bit count of a duration: 2^63 - 1 still fits, and 2^63 and above
  // become no limit instead of wrapping to a negative time. Zero stays a real timeout of 0 ms and
  // does not mean unlimited.
  const std::pair<std::uint64_t, std::optional<std::chrono::milliseconds>> rows[] = {
      {0, std::chrono::milliseconds(0)},
      {5000, std::chrono::milliseconds(5000)},
      {(std::uint64_t{1} << 63) - 1, std::chrono::milliseconds((std::uint64_t{1} << 63) - 1)},
      {std::uint64_t{1} << 63, std::nullopt},
      {~std::uint64_t{0}, std::nullopt},
  };
  for (const auto& [ms, expected] : rows) EXPECT_EQ(pageTimeout(ms), expected) << ms;
}

TEST_F(UpdateCommandsShell, OnlyTheFourCommandsAnswer) {
  // Access control refuses names outside the family before it is asked.
  EXPECT_EQ(shell.call("plugin:updater|restart", json::object()).value,
            "Command plugin:updater|restart not allowed by ACL");
  // The family itself knows exactly its four names.
  auto family = bridge::FamilyRegistry::of(shell.shell())->find("updater");
  ASSERT_TRUE(family);
  // These are near misses in case, trailing space and spelling, plus the empty name: names must
  // match exactly.
  for (const char* name : {"restart", "Check", "check ", "downloadAndInstall", ""}) {
    bool answered = false;
    // The callback only notes that an answer was sent. A family that returns false for an unknown
    // name must also leave the resolver unused, or the page would get an answer from a family that
    // declined the call.
    bridge::CallResolver resolver("x", 1, 2, [&](bridge::BridgeResponse, bridge::CallbackId, bridge::CallbackId) {
      answered = true;
    });
    EXPECT_FALSE(family->handle(bridge::CommandCall{.command = name, .shell = shell.shell(), .resolver = resolver}))
        << name;
    EXPECT_FALSE(answered);
  }
}

TEST(UpdateCommandsSettings, TheUpdaterIsOneComponentAndItsSettingsAreChecked) {
  test::TestShell shell({.components = {std::make_shared<Updater>()}});
  std::size_t updaters = 0;
  // The comparison adds 1 for a match and 0 otherwise, so a second component of the same name
  // would show as 2.
  for (const auto& component : shell.shell().components()) updaters += component->name() == "updater";
  EXPECT_EQ(updaters, 1u);
  const auto state = shell.shell().state<const UpdateComponentState>();
  ASSERT_TRUE(state);
  // No updateEndpoint is passed to this shell, so the endpoint and the key expected here are those
  // the test shell supplies by itself.
  EXPECT_EQ(state->settings->endpoints, std::vector<std::string>{"https://127.0.0.1:9/desktop/latest.json"});
  EXPECT_EQ(state->settings->pubkey, "a2V5");
}

}  // namespace
}  // namespace plyx::update
