// Driver for bench/update_pipeline.sh: the update pipeline's stages on a
// package file, each run as its own process so the script can time them and
// read their peak memory next to the command-line tools.
//
//   verify   PKG SIG PUB          streamed verification (as during a download)
//   extract  PKG DEST             unpacking only
//   pipeline PKG SIG PUB BUNDLE   read as a download would, verify, install
//   download URL SIG PUB CA BUNDLE  the download stage: HTTPS into a staged file, hashed on the way, verified
//   update   URL SIG PUB CA BUNDLE  the whole road: download, verify, unpack from the file, flush, swap
//   idle     CA                   the process with its HTTP client set up, nothing fetched (the RSS baseline)
// SIG and PUB are files holding the base64 texts of the manifest and settings;
// CA is the PEM of the test server's CA.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/install/archive_extract.hpp"
#include "update/download.hpp"
#include "update/http/http_client.hpp"
#include "update/install/install.hpp"
#include "update/verify/minisign.hpp"

namespace {

using namespace plyx::update;

std::string readText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Fills the buffer piece by piece and hashes each piece, like the download
// loop, which sizes its buffer once from the announced length.
std::vector<std::uint8_t> readStreamed(const char* path, SignatureVerifier* verifier) {
  std::vector<std::uint8_t> buffer;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return buffer;
  std::error_code error;
  buffer.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, error)));
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
    if (verifier) verifier->update(std::span(piece.data(), n));
    buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<long>(n));
  }
  std::fclose(file);
  return buffer;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "verify" && argc == 5) {
    SignatureVerifier verifier(readText(argv[4]), readText(argv[3]));
    const auto package = readStreamed(argv[2], &verifier);
    if (auto ok = verifier.finish(package); !ok) return fail(ok.error().message);
    return 0;
  }
  if (mode == "extract" && argc == 4) {
    const auto package = readStreamed(argv[2], nullptr);
    if (auto ok = extractPackage(package, argv[3]); !ok) return fail(ok.error().message);
    return 0;
  }
  if (mode == "pipeline" && argc == 6) {
    SignatureVerifier verifier(readText(argv[4]), readText(argv[3]));
    const auto package = readStreamed(argv[2], &verifier);
    if (auto ok = verifier.finish(package); !ok) return fail(ok.error().message);
    InstallTarget target{.bundlePath = argv[5], .identifier = "com.plyxapp.desktop"};
    if (auto ok = installPackage(target, package); !ok) return fail(ok.error().message);
    return 0;
  }
  if ((mode == "download" || mode == "update") && argc == 7) {
    auto settings = std::make_shared<UpdateSettings>();
    settings->pubkey = readText(argv[4]);
    UpdateInfo info;
    info.download_url = argv[2];
    info.signature = readText(argv[3]);
    info.settings = settings;
    info.extraCaPem = readText(argv[5]);
    info.bundle_path = argv[6];
    auto staged = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!staged) return fail(staged.error().message);
    if (mode == "download") return 0;
    InstallTarget target{.bundlePath = argv[6], .identifier = "com.plyxapp.desktop"};
    if (auto ok = installPackageFile(target, (*staged)->file()); !ok) return fail(ok.error().message);
    return 0;
  }
  if (mode == "idle" && argc == 3) {
    auto client = HttpClient::create(HttpClientOptions{.extraCaPem = readText(argv[2])});
    return client ? 0 : fail(client.error().message);
  }
  return fail(
      "usage: verify PKG SIG PUB | extract PKG DEST | pipeline PKG SIG PUB BUNDLE | download URL SIG PUB CA BUNDLE | "
      "update URL SIG PUB CA BUNDLE | idle CA");
}
