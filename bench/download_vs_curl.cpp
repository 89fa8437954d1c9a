// Download of a 200 MiB update package over loopback HTTPS: the updater's
// HTTP client (to memory, as the download keeps it) and the whole download
// with its streamed signature prehash, against the curl command line on the
// same server and the same file. Prints the best of several runs and ratios.
//
//   build/<dir>/bench/plyx_download_vs_curl [MiB] [runs]

#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"
#include "update/download.hpp"
#include "update/http/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

using Clock = std::chrono::steady_clock;

namespace {

double bestSeconds(int runs, const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plyx;
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  test::ScratchFolder folder("plyx-bench-download");
  auto body = std::make_shared<std::string>(mib << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= body->size(); i += 8) {
    const auto word = random();
    std::memcpy(body->data() + i, &word, 8);
  }
  test::writeFile(folder / "package.tar.gz", *body);
  const auto keys = test::makeMinisignKeyPair(folder.path(), "bench");
  const std::string signature = update::encodeBase64(test::minisignSign(keys, folder / "package.tar.gz"));

  test::HttpsTestServer server;
  server.route("/package.tar.gz", test::HttpReply{.sharedBody = body});
  test::writeFile(folder / "ca.pem", server.caPem());
  const std::string url = server.url("/package.tar.gz");

  const double curl = bestSeconds(runs, [&] {
    const std::string command = "curl -sS --fail -o /dev/null --cacert '" + (folder / "ca.pem").string() + "' '" +
                                url + "'";
    return std::system(command.c_str()) == 0;
  });

  auto client = update::HttpClient::create({.extraCaPem = server.caPem()});
  const double ours = bestSeconds(runs, [&] {
    std::vector<std::uint8_t> bytes;
    auto result = client->get(
        url, {}, [](const update::HttpResponseHead& head) { return head.status == 200; },
        [&](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return result && bytes.size() == body->size();
  });

  update::UpdateInfo info;
  info.download_url = url;
  info.signature = signature;
  auto settings = std::make_shared<update::UpdateSettings>();
  settings->pubkey = keys.publicKeyBase64();
  info.settings = settings;
  info.extraCaPem = server.caPem();
  const double verified = bestSeconds(runs, [&] {
    auto bytes = update::downloadPackage(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    return bytes && bytes->size() == body->size();
  });

  const double size = static_cast<double>(mib);
  std::printf("package: %zu MiB over loopback HTTPS, best of %d runs\n", mib, runs);
  std::printf("curl command line (to /dev/null):      %.3f s  %.0f MiB/s\n", curl, size / curl);
  std::printf("updater HTTP client (to memory):       %.3f s  %.0f MiB/s  ratio to curl %.2f\n", ours, size / ours,
              ours / curl);
  std::printf("updater download + minisign verify:    %.3f s  %.0f MiB/s  ratio to curl %.2f\n", verified,
              size / verified, verified / curl);
  return 0;
}
