// An executable shipped in a .deb is updated from the package manager's
// world: the manifest's deb entry, a signed .deb, and dpkg -i. The real dpkg
// installs into a private root (--root, --admindir), never the machine's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"
#include "update/checker.hpp"
#include "update/download.hpp"
#include "update/install/install.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;
using test::HttpReply;

// Builds a small real .deb and a signing key before each fixture test, then gives the package to
// the update code either over a local HTTPS server or straight from memory. The served path runs
// from manifest to checker, download and installPackageFile; the in-memory path feeds two damaged
// packages first and the whole one last. Both read the outcome back from the private dpkg database
// and the unpacked file, and both targets must carry the command from dpkg() to stay inside that
// root. The last test uses no fixture, so it needs neither root nor dpkg.
class InstallDeb : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no body sees an empty deb or unset
    // keys.
    if (::geteuid() != 0) GTEST_SKIP() << "dpkg runs through pkexec for accounts other than root";
    // dpkg expects its database to exist already. An empty status file stands for a system with no
    // packages, which is why installedVersion() starts out as "".
    for (const char* sub : {"var/lib/dpkg/updates", "var/lib/dpkg/info"}) fs::create_directories(root / sub);
    test::writeFile(root / "var/lib/dpkg/status", "");
    // The .deb's own content: a control file and one installed file.
    const fs::path tree = scratch / "deb-tree";
    test::makeTree(tree, {{"DEBIAN/control", "Package: plyx-desktop\nVersion: 0.2.0\nArchitecture: all\n"
                                             "Maintainer: Plyx <dev@plyx.app>\nDescription: the update\n"},
                          {"opt/plyx/VERSION", "0.2.0\n"}});
    const auto built =
        test::runCommand({"dpkg-deb", "--build", "--root-owner-group", tree.string(), (scratch / "plyx.deb").string()});
    ASSERT_EQ(built.status, 0) << built.output;
    deb = test::readFile(scratch / "plyx.deb");
    keys = test::makeMinisignKeyPair(scratch.path(), "maker");
  }
  // The log goes to /dev/null because --root and --admindir alone do not say where dpkg should
  // log.
  std::vector<std::string> dpkg() const {
    return {"/usr/bin/dpkg", "--root=" + root.string(), "--admindir=" + (root / "var/lib/dpkg").string(),
            "--force-script-chrootless", "--log=/dev/null"};
  }
  std::string installedVersion() const {
    const auto query = test::runCommand(
        {"dpkg-query", "--admindir=" + (root / "var/lib/dpkg").string(), "-W", "-f=${Version}", "plyx-desktop"});
    // dpkg-query fails for a package it does not know, and that becomes "", so callers can compare
    // one string for both "absent" and "this version".
    return query.status == 0 ? query.output : "";
  }
  // The signing tool works on files, so the bytes are written to the scratch folder first. The
  // name must not be one already used there, such as plyx.deb or deb-tree.
  std::string signatureOf(const std::string& bytes, const std::string& name) {
    test::writeFile(scratch / name, bytes);
    return encodeBase64(test::minisignSign(keys, scratch / name));
  }

  test::ScratchFolder scratch{"plyx-deb"};
  // Initialised from scratch, so it has to stay declared after it.
  fs::path root = scratch / "root";
  std::string deb;
  test::MinisignKeyPair keys;
};

TEST_F(InstallDeb, ChecksTheDebEntryVerifiesAndInstallsWithDpkg) {
  test::HttpsTestServer server;
  server.route("/plyx_0.2.0_all.deb", HttpReply{.body = deb, .pieceSize = 4096});
  // The plain linux-x86_64 entry leads to a 404, so a checker that chose it over the deb entry
  // could not get through the download.
  server.route("/plyx-0.2.0.tar.gz", HttpReply{.status = 404});
  const nlohmann::json manifest = {
      {"version", "0.2.0"},
      {"platforms",
       {{"linux-x86_64-deb", {{"url", server.url("/plyx_0.2.0_all.deb")}, {"signature", signatureOf(deb, "deb")}}},
        {"linux-x86_64", {{"url", server.url("/plyx-0.2.0.tar.gz")}, {"signature", "c2ln"}}}}}};
  // Added last because the manifest holds URLs that are known only once the server exists.
  server.route("/desktop/latest.json", HttpReply::json(manifest.dump()));
  // Installed by the package manager in a shared bin folder: no bundle marker, and none needed.
  const fs::path bin = scratch / "usr" / "bin";
  test::makeTree(bin, {{"plyx-desktop", "0.1.0"}, {"other-tool", "tool"}});
  const auto binBefore = test::snapshotTree(bin);

  auto settings = std::make_shared<UpdateSettings>();
  settings->endpoints = {server.url("/desktop/latest.json")};
  settings->pubkey = keys.publicKeyBase64();
  UpdateComponentState state{settings, std::nullopt, {}, {}};
  UpdateCheckOptions options;
  // The server's certificate comes from its own authority, which the client has to be told about
  // for the TLS connection to succeed.
  options.extraCaPem = server.caPem();
  auto checker = UpdateChecker::create({.state = state,
                                        .runningVersion = *SemVer::parse("0.1.0"),
                                        .identifier = test::testIdentifier,
                                        .options = options,
                                        .executablePath = [&] { return UpdateResult<fs::path>(bin / "plyx-desktop"); },
                                        .bundleKind = BundleKind::Deb});
  ASSERT_TRUE(checker) << checker.error().message;
  auto found = checker->check();
  // Two layers are checked before the dereference: the check may fail with an error, or succeed
  // and find no newer version. The message tells the two apart.
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  EXPECT_EQ((*found)->download_url, server.url("/plyx_0.2.0_all.deb"));
  EXPECT_EQ((*found)->bundleKind, BundleKind::Deb);

  auto staged = downloadPackageFile(**found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  ASSERT_TRUE(staged) << staged.error().message;
  // The path is the one the checker reported, while dpkgCommand sends the installation to the
  // private root instead of the machine's own database.
  InstallTarget target{.bundlePath = (*found)->bundle_path, .identifier = test::testIdentifier,
                       .kind = BundleKind::Deb, .dpkgCommand = dpkg()};
  const auto installed = installPackageFile(target, (*staged)->file());
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installedVersion(), "0.2.0");
  // The database entry alone would not prove that files were unpacked, so the installed file is
  // read as well.
  EXPECT_EQ(test::readFile(root / "opt/plyx/VERSION"), "0.2.0\n");
  EXPECT_EQ(test::snapshotTree(bin), binBefore) << "the package manager's files are its own business";
}

TEST_F(InstallDeb, ABrokenDebInstallsNothing) {
  InstallTarget target{.identifier = test::testIdentifier, .kind = BundleKind::Deb, .dpkgCommand = dpkg()};
  // Half of a real .deb starts with a valid header and then breaks off; the other sample has only
  // the archive's magic line followed by text. Both must end in the same error.
  const std::string truncated = deb.substr(0, deb.size() / 2);
  const std::string notDeb = "!<arch>\nnot a debian package";
  for (const std::string* bytes : {&truncated, &notDeb}) {
    const auto result =
        installPackage(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              (UpdateError{UpdateErrorKind::Io, "The package manager could not install the update package"}));
    // Checked in each round, so a half-registered package from the first sample cannot hide behind
    // the second.
    EXPECT_EQ(installedVersion(), "");
    EXPECT_FALSE(fs::exists(root / "opt/plyx/VERSION"));
  }
  // And the whole one does install from memory too.
  const auto whole = installPackage(target, std::span(reinterpret_cast<const std::uint8_t*>(deb.data()), deb.size()));
  // This runs on the same database as the two failures, so it also shows that they left it usable.
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(installedVersion(), "0.2.0");
}

TEST(UnsupportedKinds, RpmAndAppImageAreRefusedBeforeAnythingIsFetched) {
  auto settings = std::make_shared<UpdateSettings>();
  settings->endpoints = {"https://127.0.0.1:9/desktop/latest.json"};
  settings->pubkey = "a2V5";
  UpdateComponentState state{settings, std::nullopt, {}, {}};
  for (const auto& [kind, name] : {std::pair{BundleKind::Rpm, "rpm"}, std::pair{BundleKind::AppImage, "appimage"}}) {
    // For rpm the expected text reads "Updating an installation of kind rpm is not supported on
    // this system". The checker and installPackage must give the same one.
    const std::string text = std::string("Updating an installation of kind ") + name + " is not supported on this system";
    auto checker = UpdateChecker::create({.state = state,
                                          .runningVersion = *SemVer::parse("0.1.0"),
                                          .identifier = test::testIdentifier,
                                          .executablePath = [] { return UpdateResult<fs::path>("/usr/bin/plyx-desktop"); },
                                          .bundleKind = kind});
    // The refusal comes from create() itself, so check() is never called and the endpoint above
    // plays no part.
    ASSERT_FALSE(checker);
    EXPECT_EQ(checker.error(), (UpdateError{UpdateErrorKind::Io, text}));
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(installPackage(InstallTarget{.kind = kind}, bytes).error(), (UpdateError{UpdateErrorKind::Io, text}));
  }
}

}  // namespace
}  // namespace plyx::update
