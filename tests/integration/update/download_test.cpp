/*
 * Downloads packages from a local HTTPS server and checks the bytes, the error values and the hook
 * calls. A test sets up routes, builds an UpdateInfo with the fixture's public key and the
 * server's certificate, and runs the download into memory or into a file beside a bundle. The
 * chunk hook reports pieces as they arrive; the finish hook comes after the whole body and before
 * the signature is checked. The number of finishes therefore tells how far a failed download got.
 * The file tests also check that a failure leaves nothing beside the bundle.
 */
#include "update/download.hpp"

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using test::HttpReply;
using namespace std::chrono_literals;

// What the hooks saw, in order: "chunk" calls with their arguments and the finish.
struct HookLog {
  // A piece's size with the announced length of the whole body; the second is empty when the
  // server announced none.
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  // A count and not a flag, so that a second call would show.
  int finishes = 0;
  bool chunkAfterFinish = false;

  // For a complete download this sum must equal the length of the body.
  std::size_t total() const {
    std::size_t sum = 0;
    for (const auto& c : chunks) sum += c.first;
    return sum;
  }
};

// Each test gets its own key pair, server and scratch folder, so request counts and signed files
// do not carry over from one test to the next.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keys must exist before sign() is called below.
    keys = test::makeMinisignKeyPair(folder.path(), "maker");
    package.resize(1'500'000);
    // The value is cut to one byte: position 9 gives 279, kept as 23. The first term alone would
    // repeat every 256 bytes; the second shifts the pattern by one every 4093, so pieces lost or
    // put in the wrong order change the content.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31 + i / 4093);
    signature = sign(package);
  }

  // Writes the bytes to a numbered file of their own, because the signing works on files, and
  // returns the signature text as base64. Without a key pair given, the fixture's own signs.
  std::string sign(const std::string& bytes, bool legacy = false, const test::MinisignKeyPair* with = nullptr) {
    const auto file = folder / ("signed-" + std::to_string(signCount++));
    test::writeFile(file, bytes);
    return encodeBase64(test::minisignSign(with ? *with : keys, file, legacy));
  }

  // The signature goes in unchecked, so tests can pass broken ones, while the public key stays the
  // fixture's. The server's own certificate is added because no public authority vouches for it.
  UpdateInfo infoFor(const std::string& path, std::string sig) const {
    auto settings = std::make_shared<UpdateSettings>();
    settings->pubkey = keys.publicKeyBase64();
    UpdateInfo info;
    info.download_url = server.url(path);
    info.signature = std::move(sig);
    info.settings = settings;
    info.extraCaPem = server.caPem();
    return info;
  }

  // Runs the in-memory download and returns its result with the hook log. The hooks write to a
  // local log by reference, so they must not be called once downloadPackage has returned.
  std::pair<UpdateResult<std::vector<std::uint8_t>>, HookLog> download(const UpdateInfo& info) {
    HookLog log;
    auto result = downloadPackage(
        info,
        [&](std::size_t piece, std::optional<std::uint64_t> announced) {
          // Tested before the piece is recorded, so a chunk that comes after the finish leaves a
          // mark.
          if (log.finishes) log.chunkAfterFinish = true;
          log.chunks.emplace_back(piece, announced);
        },
        [&] { ++log.finishes; });
    return {std::move(result), log};
  }

  static std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  test::ScratchFolder folder{"plyx-download"};
  test::MinisignKeyPair keys;
  std::string package;
  std::string signature;
  int signCount = 0;
  test::HttpsTestServer server;
};

TEST_F(DownloadTest, VerifiedPackageWithProgress) {
  // 1,500,000 bytes in pieces of 100,000 make 15 sends, and the pause between them lets the body
  // arrive in more than one chunk.
  server.route("/pkg", HttpReply{.body = package, .pieceSize = 100'000, .pieceDelay = 2ms});
  auto [bytes, log] = download(infoFor("/pkg", signature));
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(text(*bytes), package);
  EXPECT_EQ(log.finishes, 1);
  EXPECT_FALSE(log.chunkAfterFinish);
  EXPECT_GT(log.chunks.size(), 1u);
  EXPECT_EQ(log.total(), package.size());
  // Each call carries the length of the whole body, not what is still to come.
  for (const auto& [piece, announced] : log.chunks) EXPECT_EQ(announced, package.size());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.headerValues("accept"), std::vector<std::string>{"application/octet-stream"});
  // No compressed form is asked for; the signature covers the package's bytes as they are, not an
  // encoded form of them.
  EXPECT_FALSE(request.hasHeader("accept-encoding"));

  // The legacy algorithm signs the bytes themselves.
  server.route("/legacy", HttpReply{.body = package});
  auto [legacy, legacyLog] = download(infoFor("/legacy", sign(package, true)));
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_EQ(text(*legacy), package);
}

TEST_F(DownloadTest, ChunkedRedirectedAndEmptyBodies) {
  server.route("/chunked", HttpReply{.body = package, .chunked = true, .pieceSize = 64'000});
  auto [chunked, chunkedLog] = download(infoFor("/chunked", signature));
  ASSERT_TRUE(chunked) << chunked.error().message;
  EXPECT_EQ(chunkedLog.total(), package.size());
  // A chunked body has no length in advance, so each call must pass an empty value and not zero.
  for (const auto& [piece, announced] : chunkedLog.chunks) EXPECT_FALSE(announced);

  server.route("/moved", HttpReply::redirect(server.url("/final")));
  server.route("/final", HttpReply{.body = package});
  auto [moved, movedLog] = download(infoFor("/moved", signature));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(text(*moved), package);
  // Shows that the redirect was followed once; the signature belongs to the content and not to the
  // address, so it still holds.
  EXPECT_EQ(server.hits("/final"), 1u);

  // A body in no pieces at all: no chunk call, one finish.
  server.route("/empty", HttpReply{.body = ""});
  // A valid signature over zero bytes, so an empty body passes the check and is a success.
  auto [empty, emptyLog] = download(infoFor("/empty", sign("")));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(emptyLog.chunks.empty());
  EXPECT_EQ(emptyLog.finishes, 1);

  // The caller's Accept is sent as given; the caller's headers go along.
  UpdateInfo info = infoFor("/final", signature);
  info.headers.append("Accept", "*/*");
  info.headers.append("X-Token", "t1");
  ASSERT_TRUE(download(info).first);
  const auto request = server.requests().back();
  // One value in the list means the caller's Accept took the place of the default and was not
  // added to it.
  EXPECT_EQ(request.headerValues("accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(request.header("x-token"), "t1");
}

TEST_F(DownloadTest, StatusAndTransferFailuresCallHooksAsSpecified) {
  server.route("/missing", HttpReply{.status = 404, .body = "nothing here"});
  server.route("/odd", HttpReply{.status = 499});
  // 404 has a standard reason phrase to print; 499 has none, so the message falls back to a fixed
  // text.
  const std::pair<std::string, std::string> statuses[] = {
      {"/missing", "`Download request failed with status: 404 Not Found`"},
      {"/odd", "`Download request failed with status: 499 <unknown status code>`"},
  };
  for (const auto& [path, message] : statuses) {
    auto [result, log] = download(infoFor(path, signature));
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::DownloadStatus, message}));
    // The 404 reply has a body, but the status is judged first and none of it reaches the chunk
    // hook.
    EXPECT_TRUE(log.chunks.empty()) << path;
    EXPECT_EQ(log.finishes, 0) << path;
  }

  // The connection ends after 400,000 of the 1,500,000 bytes. Pieces were already reported by
  // then, but there is no finish, since the body never became complete.
  server.route("/cut", HttpReply{.body = package, .dropAfter = 400'000, .pieceSize = 100'000, .pieceDelay = 2ms});
  auto [cut, cutLog] = download(infoFor("/cut", signature));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, UpdateErrorKind::Transfer);
  EXPECT_FALSE(cutLog.chunks.empty());
  EXPECT_EQ(cutLog.finishes, 0);

  server.route("/stall", HttpReply{.body = package, .pieceSize = 100'000, .pieceDelay = 1s});
  UpdateInfo info = infoFor("/stall", signature);
  // The server pauses a second between pieces, so the 300 ms run out long before the body is
  // through.
  info.timeout = 300ms;
  auto [late, lateLog] = download(info);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, UpdateErrorKind::Transfer);
  EXPECT_EQ(lateLog.finishes, 0);

  UpdateInfo refused = infoFor("/pkg", signature);
  // Nothing listens on this port, so the connection itself fails and no hook is called.
  refused.download_url = "https://localhost:" + std::to_string(test::unusedLoopbackPort()) + "/pkg";
  auto [unreachable, unreachableLog] = download(refused);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, UpdateErrorKind::Transfer);
  EXPECT_TRUE(unreachableLog.chunks.empty());
  EXPECT_EQ(unreachableLog.finishes, 0);
}

TEST_F(DownloadTest, SignatureFailuresComeAfterTheFinishHook) {
  std::string flipped = package;
  // Changes a single bit in the middle; the length stays the same, so only the signature can tell.
  flipped[flipped.size() / 2] ^= 0x01;
  server.route("/flipped", HttpReply{.body = flipped});
  server.route("/pkg", HttpReply{.body = package});
  const auto otherKeys = test::makeMinisignKeyPair(folder.path(), "other");
  std::string rawSignature;
  {
    const auto file = folder / "raw-signed";
    test::writeFile(file, package);
    // The signature text without its base64 layer. It begins with "untrusted comment:", so the
    // first symbol that base64 does not know is the space, code 32, at offset 9.
    rawSignature = test::minisignSign(keys, file);
  }
  // Valid base64, but the decoded bytes are not valid UTF-8, so it passes the first step and fails
  // when read as text.
  const std::string notUtf8 = encodeBase64(std::string("\xff\xfe\xfd untrusted", 13));
  // An empty message in a row means that only the kind of error is compared.
  const struct {
    std::string path;
    std::string signature;
    UpdateErrorKind kind;
    std::string message;
  } rows[] = {
      {"/flipped", signature, UpdateErrorKind::Signature, "The signature verification failed"},
      {"/pkg", sign(package, false, &otherKeys), UpdateErrorKind::Signature,
       "The signature was created with a different key than the one provided"},
      {"/pkg", rawSignature, UpdateErrorKind::Base64,
       "Invalid symbol 32, offset " + std::to_string(rawSignature.find(' ')) + "."},
      {"/pkg", signature + "\n", UpdateErrorKind::Base64, ""},
      {"/pkg", notUtf8, UpdateErrorKind::SignatureText,
       "The signature " + notUtf8 +
           " could not be decoded, please check if it is a valid base64 string. The signature must be the contents "
           "of the `.sig` file generated by the Shell bundler, as a string."},
  };
  for (const auto& row : rows) {
    auto [result, log] = download(infoFor(row.path, row.signature));
    ASSERT_FALSE(result) << row.path << " " << row.message;
    EXPECT_EQ(result.error().kind, row.kind) << result.error().message;
    if (!row.message.empty()) {
      EXPECT_EQ(result.error().message, row.message);
    }
    // Holds for the malformed signatures too: they are not decoded until the whole body has
    // arrived.
    EXPECT_EQ(log.finishes, 1) << "verification follows the finish hook: " << row.message;
  }
}

// The package goes to a file beside the bundle as it arrives; the file goes
// with its last holder, and a failed download leaves nothing there.
TEST_F(DownloadTest, StreamsIntoAFileBesideTheBundle) {
  const std::filesystem::path apps = folder / "apps";
  std::filesystem::create_directories(apps);
  server.route("/pkg", HttpReply{.body = package, .pieceSize = 100'000});
  auto info = infoFor("/pkg", signature);
  // The folder of this path decides where the file goes; no bundle has to exist there yet.
  info.bundle_path = apps / "Plyx";
  std::size_t pieces = 0;
  auto staged = downloadPackageFile(info, [&](std::size_t, std::optional<std::uint64_t>) { ++pieces; }, [] {});
  ASSERT_TRUE(staged) << staged.error().message;
  const std::filesystem::path file = (*staged)->file();
  // The file lies in a folder of its own directly inside the bundle's folder, hence the two steps
  // up.
  EXPECT_EQ(file.parent_path().parent_path(), apps);
  EXPECT_TRUE(file.parent_path().filename().string().starts_with(".shell_updated_app"));
  EXPECT_EQ(test::readFile(file), package);
  EXPECT_GT(pieces, 1u);
  // Lets go of the one hold on the file, which removes its folder with it.
  staged->reset();
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

// Three ways for a body to be too long. Where the excess is known from the announced length or
// shown by the first piece, no chunk is reported; without an announced length, pieces are reported
// until the limit would be passed.
TEST_F(DownloadTest, BodiesLongerThanAnnouncedOrOverTheLimitFail) {
  const std::filesystem::path apps = folder / "apps";
  std::filesystem::create_directories(apps);
  // Chunked with a Content-Length that understates it: the body runs past its announced length.
  server.route("/understated", HttpReply{.headers = {{"Content-Length", "1000"}}, .body = package, .chunked = true,
                                         .pieceSize = 100'000});
  server.route("/unannounced", HttpReply{.body = package, .chunked = true, .pieceSize = 100'000});
  server.route("/announced", HttpReply{.body = package, .pieceSize = 100'000});
  struct Case {
    const char* path;
    // The first row uses the normal limit, so the wrong announcement is the only reason to fail.
    // The other two allow 1,000,000 bytes for a body of 1,500,000.
    std::uint64_t limit;
    std::string error;
    // Whether the chunk hook may have been called before the failure.
    bool anyPiece;
  };
  const Case cases[] = {
      {"/understated", packageSizeLimit,
       "error decoding response body: the package is longer than its announced length of 1000 bytes", false},
      {"/unannounced", 1'000'000, "error decoding response body: the package is longer than the limit of 1000000 bytes",
       true},
      {"/announced", 1'000'000, "error decoding response body: the package is longer than the limit of 1000000 bytes",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto info = infoFor(c.path, signature);
    info.bundle_path = apps / "Plyx";
    HookLog log;
    auto staged = downloadPackageFile(
        info, [&](std::size_t piece, std::optional<std::uint64_t> announced) { log.chunks.emplace_back(piece, announced); },
        [&] { ++log.finishes; }, c.limit);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), (UpdateError{UpdateErrorKind::Transfer, c.error}));
    EXPECT_EQ(log.finishes, 0);
    EXPECT_EQ(!log.chunks.empty(), c.anyPiece);
    // The piece that would go over the limit is refused before the hook hears of it.
    EXPECT_LE(log.total(), c.limit);
    EXPECT_EQ(test::leftoverInstallFolders(apps), std::vector<std::string>{});
  }
}

// Exceptions thrown by the hooks must come back as an error value, and the partly written file
// must be gone afterwards.
TEST_F(DownloadTest, AFailureInsideTheDownloadIsAnErrorNotACrash) {
  const std::filesystem::path apps = folder / "apps";
  std::filesystem::create_directories(apps);
  server.route("/pkg", HttpReply{.body = package, .pieceSize = 100'000});
  auto info = infoFor("/pkg", signature);
  info.bundle_path = apps / "Plyx";
  int calls = 0;
  auto outOfMemory = downloadPackageFile(
      info, [&](std::size_t, std::optional<std::uint64_t>) {
        // Throws at the third piece, when part of the body has already arrived.
        if (++calls == 3) throw std::bad_alloc();
      },
      [] {});
  ASSERT_FALSE(outOfMemory);
  // Running out of memory gets the system's text for it; the exception in the next case is passed
  // on with its own message.
  EXPECT_EQ(outOfMemory.error(), (UpdateError{UpdateErrorKind::Io, "Cannot allocate memory"}));
  auto finishThrows = downloadPackageFile(
      info, [](std::size_t, std::optional<std::uint64_t>) {}, [] { throw std::runtime_error("the page went away"); });
  ASSERT_FALSE(finishThrows);
  EXPECT_EQ(finishThrows.error(), (UpdateError{UpdateErrorKind::Io, "the page went away"}));
  EXPECT_EQ(test::leftoverInstallFolders(apps), std::vector<std::string>{});
  // A signature that does not verify leaves no file either.
  auto forgedInfo = infoFor("/pkg", sign("other bytes"));
  // The signature is well formed and made with the right key but covers other bytes, so the
  // failure comes after the whole body has been received.
  forgedInfo.bundle_path = apps / "Plyx";
  auto forged = downloadPackageFile(forgedInfo, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  ASSERT_FALSE(forged);
  EXPECT_EQ(test::leftoverInstallFolders(apps), std::vector<std::string>{});
}

}  // namespace
}  // namespace plyx::update
