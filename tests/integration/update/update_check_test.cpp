/*
 * Runs update checks against a local HTTPS server and looks at both sides: what the check returns
 * and what the server was asked. A test first sets routes on the server, then calls the fixture's
 * check(), which builds a new checker for the given endpoints and options. The result has two
 * levels: an error, or a success that holds either an update or nothing. The server lives for a
 * whole test, so its hit counts add up over several checks; they show whether a later endpoint was
 * asked or left alone.
 */
#include "update/checker.hpp"

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/http_test_proxy.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/https_test_server.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using test::HttpReply;
using test::HttpsTestServer;
using namespace std::chrono_literals;

// Its only platform key is darwin-x86_64, which fits the target name the fixture sets. The package
// address is reported by a check but not fetched.
constexpr std::string_view validManifest = R"({"version":"0.2.0","notes":"Faster","pub_date":"2024-05-01T10:00:00Z",
  "platforms":{"darwin-x86_64":{"url":"https://dl.example/plyx-0.2.0.tar.gz","signature":"c2lnbmF0dXJl"}}})";

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Each call asks for an unused port again, so two calls may give different addresses. A test
  // that looks for the address in an error message has to keep the string.
  std::string unreachable() const {
    return "https://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/desktop/latest.json";
  }

  // Settings and state are made anew on each call, so nothing carries over from one check to the
  // next. The running text must be a valid version, because the parse result is dereferenced
  // without a test. An error from create() is returned in the same way as one from the check
  // itself, so callers see both alike.
  UpdateResult<std::optional<UpdateInfo>> check(std::vector<std::string> endpoints, UpdateCheckOptions options = {},
                                                std::string_view running = "0.1.0") {
    auto settings = std::make_shared<UpdateSettings>();
    settings->endpoints = std::move(endpoints);
    settings->pubkey = "a2V5";
    state = UpdateComponentState{settings, std::nullopt, {}, {}};
    // Overwrites whatever the caller set: without the test server's CA its certificate would not
    // be accepted.
    options.extraCaPem = server.caPem();
    // The target name is fixed so that the manifest keys do not depend on the system running the
    // tests. The executable path points into the marked test bundle instead of at the test
    // program.
    auto checker = UpdateChecker::create({.state = state,
                                          .runningVersion = *SemVer::parse(running),
                                          .identifier = test::testIdentifier,
                                          .options = std::move(options),
                                          .executablePath = [this] { return UpdateResult<std::filesystem::path>(
                                                                         bundle / test::testExecutable); },
                                          .targetName = "darwin"});
    if (!checker) return std::unexpected(checker.error());
    return checker->check();
  }

  HttpsTestServer server;
  UpdateComponentState state;
  test::ScratchFolder scratch{"plyx-check"};
  // Uses scratch while the members are being initialised, so it must stay declared after it.
  std::filesystem::path bundle = [this] {
    test::markBundle(scratch / "Plyx");
    return scratch / "Plyx";
  }();
};

TEST_F(UpdateCheckTest, FindsUpdateAndFillsInfo) {
  server.route("/desktop/latest.json", HttpReply::json(std::string(validManifest)));
  UpdateCheckOptions options;
  options.headers.emplace();
  options.headers->set("X-Channel", "stable");
  options.timeout = 5s;
  auto found = check({server.url("/desktop/latest.json")}, options);
  ASSERT_TRUE(found) << found.error().message;
  // The line before rules out an error; this one rules out a successful check that found no
  // update.
  ASSERT_TRUE(*found);
  const UpdateInfo& info = **found;
  EXPECT_EQ(info.current_version, "0.1.0");
  EXPECT_EQ(info.version, "0.2.0");
  ASSERT_TRUE(info.date);
  // 2024-05-01T00:00:00Z is 1714521600, and ten hours add 36000.
  EXPECT_EQ(info.date->unixSeconds(), 1714557600);
  EXPECT_EQ(info.body, "Faster");
  // The plain target name, without the architecture, although the matching manifest key was
  // darwin-x86_64.
  EXPECT_EQ(info.target, "darwin");
  EXPECT_EQ(info.download_url, "https://dl.example/plyx-0.2.0.tar.gz");
  EXPECT_EQ(info.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(info.raw_json, nlohmann::json::parse(validManifest));
  // The check was given the path of the executable and has to work back to the bundle folder that
  // holds it.
  EXPECT_EQ(info.bundle_path, bundle);
  EXPECT_EQ(info.identifier, test::testIdentifier);
  EXPECT_FALSE(info.timeout) << "a check leaves the download's time-out empty";
  EXPECT_EQ(info.headers, *options.headers) << "the download reuses the check's headers, without its Accept";
  ASSERT_TRUE(info.settings);
  EXPECT_EQ(info.settings->pubkey, "a2V5");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("x-channel"), "stable");
  EXPECT_EQ(request.header("user-agent"), "plyx-desktop/0.1.0");
  EXPECT_FALSE(request.hasHeader("accept-encoding"));
}

TEST_F(UpdateCheckTest, VersionDecidesButPackageIsChosenFirst) {
  // These two manifests use the flat form, with url and signature at the top level and no
  // platforms object.
  server.route("/same", HttpReply::json(R"({"version":"0.1.0","url":"https://h/p","signature":"s"})"));
  server.route("/lower", HttpReply::json(R"({"version":"0.0.9","url":"https://h/p","signature":"s"})"));
  server.route("/other-system", HttpReply::json(
      R"({"version":"0.0.1","platforms":{"darwin-aarch64":{"url":"https://h/p","signature":"s"}}})"));
  auto same = check({server.url("/same")});
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_FALSE(*same);

  UpdateCheckOptions downgrades;
  // Accepts any version other than the running one, so 0.0.9 is offered to 0.1.0 as a downgrade.
  downgrades.versionRule = [](const SemVer& running, const Release& release) { return !(running == release.version); };
  auto lower = check({server.url("/lower")}, downgrades);
  ASSERT_TRUE(lower && *lower);
  EXPECT_EQ((*lower)->version, "0.0.9");
  // Date and notes are optional in a manifest; when absent they stay empty and cause no error.
  EXPECT_FALSE((*lower)->date);
  EXPECT_FALSE((*lower)->body);

  // Version 0.0.1 is older than the running one, yet the result is an error and not "no update":
  // the package is looked up before the versions are compared. The message also fixes the order of
  // the keys tried, the one with the bundle type first.
  auto otherSystem = check({server.url("/other-system")});
  ASSERT_FALSE(otherSystem);
  EXPECT_EQ(otherSystem.error().kind, UpdateErrorKind::NoPlatformKeyFound);
  EXPECT_EQ(otherSystem.error().message,
            "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
            "`platforms` object");

  // A target set by the caller is looked up exactly as given, with no architecture added and no
  // fallback keys, and its absence has a different error kind.
  UpdateCheckOptions override;
  override.target = "beta";
  auto missing = check({server.url("/other-system")}, override);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (UpdateError{UpdateErrorKind::PlatformMissing,
                                          "the platform `beta` was not found in the response `platforms` object"}));
}

// The rows of the endpoint fallback table.
TEST_F(UpdateCheckTest, EndpointFallbackTable) {
  // The checks below fix which failures move on to the next endpoint: no connection, a status
  // outside 2xx, and JSON that is no valid manifest. A 204, a body that is not JSON and a body cut
  // short end the check instead. Hits accumulate from block to block, so a new block placed in
  // between can change the counts expected later.
  server.route("/valid", HttpReply::json(std::string(validManifest)));
  server.route("/valid2", HttpReply::json(R"({"version":"0.3.0","url":"https://h/p3","signature":"s3"})"));
  server.route("/none", HttpReply{.status = 204});
  server.route("/error", HttpReply{.status = 500, .body = "oops"});
  server.route("/gone", HttpReply{.status = 404});
  server.route("/text", HttpReply{.body = "<html>not json</html>"});
  server.route("/versionless", HttpReply::json(R"({"url":"https://h/p","signature":"s"})"));
  server.route("/unsigned", HttpReply::json(R"({"version":"0.3.0","url":"https://h/p"})"));

  // 204: no update, the next endpoint is not asked.
  auto none = check({server.url("/none"), server.url("/valid")});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_EQ(server.hits("/valid"), 0u);

  // Unreachable, then valid: the second endpoint's release and raw manifest.
  auto second = check({unreachable(), server.url("/valid2")});
  ASSERT_TRUE(second && *second) << (second ? "no update" : second.error().message);
  EXPECT_EQ((*second)->version, "0.3.0");
  EXPECT_EQ((*second)->raw_json["url"], "https://h/p3");

  // A valid manifest stops the loop.
  auto first = check({server.url("/valid"), server.url("/valid2")});
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->version, "0.2.0");
  // The one hit comes from the check before this; a second would mean the loop went on after a
  // valid manifest.
  EXPECT_EQ(server.hits("/valid2"), 1u);

  // Every endpoint outside 2xx, no transfer error.
  auto allFail = check({server.url("/error"), server.url("/gone")});
  ASSERT_FALSE(allFail);
  EXPECT_EQ(allFail.error(),
            (UpdateError{UpdateErrorKind::NoRelease, "Could not fetch a valid release JSON from the remote"}));

  // A transfer error stays remembered through a later 404.
  const std::string down = unreachable();
  auto transfer = check({down, server.url("/gone")});
  ASSERT_FALSE(transfer);
  EXPECT_EQ(transfer.error().kind, UpdateErrorKind::Transfer);
  EXPECT_NE(transfer.error().message.find(down), std::string::npos) << transfer.error().message;

  // A body that is not JSON ends the check at once.
  const std::size_t validBefore = server.hits("/valid");
  auto notJson = check({server.url("/text"), server.url("/valid")});
  ASSERT_FALSE(notJson);
  EXPECT_EQ(notJson.error().kind, UpdateErrorKind::Transfer);
  EXPECT_EQ(server.hits("/valid"), validBefore);

  // An invalid manifest lets the next endpoint try; the last one's error wins.
  auto fallsThrough = check({server.url("/versionless"), server.url("/valid")});
  ASSERT_TRUE(fallsThrough && *fallsThrough) << (fallsThrough ? "no update" : fallsThrough.error().message);
  EXPECT_EQ((*fallsThrough)->version, "0.2.0");
  const std::size_t versionlessBefore = server.hits("/versionless");
  auto validFirst = check({server.url("/valid2"), server.url("/versionless")});
  ASSERT_TRUE(validFirst && *validFirst);
  EXPECT_EQ(server.hits("/versionless"), versionlessBefore);
  // The two endpoints fail for different reasons, the first for its signature and the second for
  // its version, so the message tells which error was kept.
  auto onlyInvalid = check({server.url("/unsigned"), server.url("/versionless")});
  ASSERT_FALSE(onlyInvalid);
  EXPECT_EQ(onlyInvalid.error(), (UpdateError{UpdateErrorKind::ManifestStructure, "missing field `version`"}));
  auto unsignedOnly = check({server.url("/unsigned")});
  ASSERT_FALSE(unsignedOnly);
  EXPECT_EQ(unsignedOnly.error().message, "the `signature` field was not set on the updater response");

  // An earlier transfer error is forgotten once a manifest reads.
  auto recovered = check({down, server.url("/versionless"), server.url("/valid")});
  ASSERT_TRUE(recovered && *recovered);

  // A body cut short after a success head ends the check at once.
  server.route("/cut", HttpReply{.body = std::string(100'000, ' '), .dropAfter = 1000});
  const std::size_t valid2Before = server.hits("/valid2");
  auto cut = check({server.url("/cut"), server.url("/valid2")});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, UpdateErrorKind::Transfer);
  EXPECT_EQ(server.hits("/valid2"), valid2Before);
}

TEST_F(UpdateCheckTest, FailuresThatEndTheCheckAtOnce) {
  server.route("/valid", HttpReply::json(std::string(validManifest)));
  // The expanded address is no URL: a target override that breaks the host.
  UpdateCheckOptions badTarget;
  badTarget.target = "a b";
  auto badAddress = check({"https://{{target}}.example/latest.json", server.url("/valid")}, badTarget);
  ASSERT_FALSE(badAddress);
  EXPECT_EQ(badAddress.error().kind, UpdateErrorKind::UrlSyntax);
  EXPECT_EQ(server.hits("/valid"), 0u);

  UpdateCheckOptions badProxy;
  // The proxy scheme is refused before any endpoint is asked, which the zero hits below confirm.
  badProxy.proxy = "ftp://127.0.0.1:21";
  auto unusableProxy = check({server.url("/valid")}, badProxy);
  ASSERT_FALSE(unusableProxy);
  EXPECT_EQ(unusableProxy.error().kind, UpdateErrorKind::Transfer);
  EXPECT_EQ(server.hits("/valid"), 0u);

  // Too many redirects and a time-out are transfer errors remembered as the last error.
  for (int i = 0; i < 11; ++i)
    server.route("/hop" + std::to_string(i), HttpReply::redirect(server.url("/hop" + std::to_string(i + 1))));
  // /hop0 to /hop10 each redirect to the next, so starting at /hop0 takes 11 redirects to get here
  // and starting at /hop1 takes 10. The two checks together set the limit at exactly ten.
  server.route("/hop11", HttpReply::json(std::string(validManifest)));
  auto tooMany = check({server.url("/hop0")});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().kind, UpdateErrorKind::Transfer);
  auto tenHops = check({server.url("/hop1")});
  ASSERT_TRUE(tenHops && *tenHops);

  server.route("/slow", HttpReply{.body = std::string(validManifest), .delay = 3s});
  UpdateCheckOptions quick;
  // Far below the 3 s the server waits, so the time-out comes first even on a slow machine.
  quick.timeout = 300ms;
  auto late = check({server.url("/slow")}, quick);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, UpdateErrorKind::Transfer);
}

TEST_F(UpdateCheckTest, TemplateHeadersAndProxy) {
  // The route is registered without the query, so the handler compares the full target itself. If
  // any placeholder were expanded differently, the answer would be 404 or 400 and no update would
  // be found.
  server.route("/desktop/darwin/x86_64/latest.json", [](const test::HttpRequest& request) {
    return request.target == "/desktop/darwin/x86_64/latest.json?v=0.1.0&kind=app"
               ? HttpReply::json(std::string(validManifest))
               : HttpReply{.status = 400};
  });
  test::HttpTestProxy proxy;
  UpdateCheckOptions options;
  options.proxy = proxy.url();
  options.headers.emplace();
  options.headers->set("Accept", "application/vnd.plyx+json");
  auto found = check({server.url("/desktop/{{target}}/{{arch}}/latest.json?v={{current_version}}&kind={{bundle_type}}")},
                     options);
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  // HTTPS goes through the proxy as a tunnel to host and port, so the proxy sees neither path nor
  // headers. One entry means one connection was made through it.
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{"localhost:" + std::to_string(server.port())});
  // The caller's Accept must replace the default application/json; a second value here would mean
  // it was merely added.
  EXPECT_EQ(server.requests().at(0).headerValues("accept"), std::vector<std::string>{"application/vnd.plyx+json"});
}

// A manifest is small: a body over 1 MiB ends the check at once, later endpoints unused.
TEST_F(UpdateCheckTest, ManifestBodyOverOneMiBFails) {
  // Inserts a pad member before the closing brace, so the body stays valid JSON. The 9 counts the
  // characters around the padding: 8 for the comma, the quoted name, the colon and the opening
  // quote, and 1 for the closing quote. size must be at least the manifest's length plus 9, or the
  // unsigned subtraction wraps around.
  const auto padded = [](std::size_t size) {
    std::string body(validManifest);
    body.insert(body.size() - 1, ",\"pad\":\"" + std::string(size - body.size() - 9, 'p') + "\"");
    EXPECT_EQ(body.size(), size);
    return body;
  };
  // Exactly 1048576 bytes are still accepted and one more is refused, so the limit itself is
  // allowed.
  server.route("/at-limit", HttpReply{.body = padded(1 << 20), .pieceSize = 65536});
  server.route("/over", HttpReply{.body = padded((1 << 20) + 1), .pieceSize = 65536});
  // A chunked reply announces no length, so the limit has to act on the bytes as they arrive.
  server.route("/over-chunked", HttpReply{.body = std::string(8 << 20, ' '), .chunked = true, .pieceSize = 65536});
  server.route("/valid", HttpReply::json(std::string(validManifest)));
  auto atLimit = check({server.url("/at-limit")});
  ASSERT_TRUE(atLimit && *atLimit) << (atLimit ? "no update" : atLimit.error().message);
  for (const char* path : {"/over", "/over-chunked"}) {
    auto over = check({server.url(path), server.url("/valid")});
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error().kind, UpdateErrorKind::Transfer);
    // Transfer is also the kind for a body that is not JSON, and the blanks of /over-chunked are
    // not JSON either. Only the message proves that the size was the reason.
    EXPECT_NE(over.error().message.find("larger than 1 MiB"), std::string::npos) << over.error().message;
  }
  EXPECT_EQ(server.hits("/valid"), 0u);
}

TEST_F(UpdateCheckTest, PackageAddressWithASpaceIsEncoded) {
  server.route("/desktop/latest.json", HttpReply::json(R"({"version":"0.2.0","platforms":{"darwin-x86_64":
      {"url":"https://dl.example/Plyx 0.2.0/plyx desktop.tar.gz?channel=beta two","signature":"c2ln"}}})"));
  auto found = check({server.url("/desktop/latest.json")});
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  // Blanks become %20 in the query as well as in the path, not a plus sign, and the rest of the
  // address stays unchanged.
  EXPECT_EQ((*found)->download_url, "https://dl.example/Plyx%200.2.0/plyx%20desktop.tar.gz?channel=beta%20two");
}

}  // namespace
}  // namespace plyx::update
