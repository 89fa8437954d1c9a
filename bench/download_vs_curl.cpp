// The update download of a large package over loopback HTTPS against the curl
// command line, each program a child process of this one, run alternately:
//
//   download   the updater's download stage (into a file beside a bundle,
//              the signature prehash taken on the way, verified at the end)
//              against `curl -o <file>` on the same file system;
//   memory     the updater's HTTP client into memory, as the manifest check
//              uses it, against `curl -o /dev/null`.
//
// Per program: wall time, CPU time (user + system, from wait4) and peak
// resident memory; medians over runs with the lowest and highest run, and the
// ratios of the medians. CPU time is what a loaded machine does not distort;
// the wall figures want an idle one. The server runs in this process, so it
// counts for neither side.
//
//   plyx_download_vs_curl [MiB] [runs] [the same program built from another revision]
//   plyx_download_vs_curl --serve [MiB]       serve and print the child commands
//                                             (for callgrind or perf by hand)
//   plyx_download_vs_curl download URL SIG PUB CA BUNDLE   (a child)
//   plyx_download_vs_curl memory URL CA                    (a child)
//   plyx_download_vs_curl measure COMMAND...               (times a child)

#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/download.hpp"
#include "update/http/http_client.hpp"
#include "update/verify/base64.hpp"

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::string readText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int childFailed(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The download stage as the updater runs it.
int runDownload(char** argv) {
  using namespace plyx::update;
  auto settings = std::make_shared<UpdateSettings>();
  settings->pubkey = readText(argv[4]);
  UpdateInfo info;
  info.download_url = argv[2];
  info.signature = readText(argv[3]);
  info.settings = settings;
  info.extraCaPem = readText(argv[5]);
  info.bundle_path = argv[6];
  auto staged = downloadPackageFile(info, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!staged) return childFailed(staged.error().message);
  return 0;
}

// The client into memory, as the manifest check keeps a body.
int runMemory(char** argv) {
  using namespace plyx::update;
  auto client = HttpClient::create({.extraCaPem = readText(argv[3])});
  if (!client) return childFailed(client.error().message);
  std::string body;
  auto sent = client->get(
      argv[2], {},
      [&](const HttpResponseHead& head) {
        if (head.contentLength) body.reserve(*head.contentLength);
        return head.status == 200;
      },
      [&](std::span<const std::uint8_t> piece) {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
  if (!sent) return childFailed(sent.error().message);
  std::printf("%zu\n", body.size());
  return body.empty() ? 1 : 0;
}

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user + system
  double rssMib = 0;
};

Sample sampleOf(double wall, const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024};
}

// Runs a command and prints its wall time, CPU time and peak memory. A child
// of the large benchmark process would carry that process's peak memory into
// its own figure; started from this small one, it carries nothing.
int runMeasured(char** command) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const Sample sample = sampleOf(std::chrono::duration<double>(Clock::now() - start).count(), usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%.6f %.6f %.3f\n", sample.wall, sample.cpu, sample.rssMib);
  return 0;
}

Sample runChild(const std::string& self, const std::vector<std::string>& command) {
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("measure")};
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Sample sample;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf", &sample.wall, &sample.cpu, &sample.rssMib) != 3) {
    std::fprintf(stderr, "failed: %s\n", command[0].c_str());
    std::exit(1);
  }
  return sample;
}

struct Spread {
  double median, low, high;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

struct Program {
  std::string name;
  std::vector<std::string> command;
  std::function<void()> after;  // removes what the run left
  std::vector<Sample> samples;

  Spread of(double Sample::*field) const {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    return spread(values);
  }
};

void printRow(const char* label, const Program& ours, const Program& base, double Sample::*field, const char* unit) {
  const Spread a = ours.of(field), b = base.of(field);
  std::printf("  %-6s ours %8.3f %s (%.3f-%.3f)   %-22s %8.3f %s (%.3f-%.3f)   ratio %.2fx\n", label, a.median, unit,
              a.low, a.high, base.name.c_str(), b.median, unit, b.low, b.high, a.median / std::max(b.median, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plyx;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 7) return runDownload(argv);
  if (mode == "memory" && argc == 4) return runMemory(argv);
  if (mode == "measure" && argc > 2) return runMeasured(argv + 2);
  const bool serve = mode == "--serve";
  const int first = serve ? 2 : 1;
  const std::size_t mib = argc > first ? std::strtoul(argv[first], nullptr, 10) : 200;
  const int runs = !serve && argc > 2 ? std::atoi(argv[2]) : 5;
  const char* against = !serve && argc > 3 ? argv[3] : nullptr;  // this program from another revision

  test::ScratchFolder folder("plyx-bench-download");
  auto body = std::make_shared<std::string>(mib << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= body->size(); i += 8) {
    const auto word = random();
    std::memcpy(body->data() + i, &word, 8);
  }
  test::writeFile(folder / "package.tar.gz", *body);
  const auto keys = test::makeMinisignKeyPair(folder.path(), "bench");
  test::writeFile(folder / "signature.b64",
                  update::encodeBase64(test::minisignSign(keys, folder / "package.tar.gz")));
  test::writeFile(folder / "key.b64", keys.publicKeyBase64());
  fs::remove(folder / "package.tar.gz");

  test::HttpsTestServer server;
  server.route("/package.tar.gz", test::HttpReply{.sharedBody = body});
  test::writeFile(folder / "ca.pem", server.caPem());
  // Our client trusts the system's store and the extra CA; curl is given the same.
  const curl_version_info_data* curlInfo = curl_version_info(CURLVERSION_NOW);
  test::writeFile(folder / "trust.pem", readText(curlInfo && curlInfo->cainfo ? curlInfo->cainfo : "/dev/null") +
                                            "\n" + server.caPem());
  const std::string url = server.url("/package.tar.gz");
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string ca = (folder / "ca.pem").string();
  const std::string trust = (folder / "trust.pem").string();
  fs::create_directories(folder / "bundles");
  const std::string bundle = (folder / "bundles" / "App").string();
  const std::string curlFile = (folder / "bundles" / "curl.out").string();

  // The staging folder goes beside the bundle, so both write to the same file system.
  auto removeStaging = [&] {
    for (const auto& entry : fs::directory_iterator(folder / "bundles")) fs::remove_all(entry.path());
  };
  Program download{"download", {self, "download", url, (folder / "signature.b64").string(),
                                (folder / "key.b64").string(), ca, bundle}, removeStaging, {}};
  Program curlFileProgram{"curl -o file", {"curl", "-sS", "--fail", "-o", curlFile, "--cacert", trust, url},
                          removeStaging, {}};
  Program memory{"memory", {self, "memory", url, ca}, [] {}, {}};
  Program otherDownload{"other revision", download.command, removeStaging, {}};
  Program otherMemory{"other revision", memory.command, [] {}, {}};
  if (against) otherDownload.command[0] = otherMemory.command[0] = fs::canonical(against).string();
  Program curlNull{"curl -o /dev/null", {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", trust, url}, [] {}, {}};

  if (serve) {
    for (const Program* p : {&download, &curlFileProgram, &memory, &curlNull}) {
      std::printf("%-18s", p->name.c_str());
      for (const auto& part : p->command) std::printf(" '%s'", part.c_str());
      std::printf("\n");
    }
    std::printf("serving until interrupted\n");
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
  }

  // Alternating, so a change of machine load touches every program alike.
  std::vector<Program*> order{&curlFileProgram, &download, &curlNull, &memory};
  if (against) order = {&curlFileProgram, &download, &otherDownload, &curlNull, &memory, &otherMemory};
  for (int run = 0; run < runs; ++run) {
    for (Program* p : order) {
      p->samples.push_back(runChild(self, p->command));
      p->after();
    }
  }

  std::printf("package: %zu MiB over loopback HTTPS; %d runs of each child, alternating;\n"
              "median (lowest-highest run), ratios of the medians\n",
              mib, runs);
  std::printf("download stage (file, prehash, verified) against curl -o file:\n");
  printRow("wall", download, curlFileProgram, &Sample::wall, "s");
  printRow("CPU", download, curlFileProgram, &Sample::cpu, "s");
  printRow("RSS", download, curlFileProgram, &Sample::rssMib, "MiB");
  std::printf("HTTP client into memory against curl -o /dev/null:\n");
  printRow("wall", memory, curlNull, &Sample::wall, "s");
  printRow("CPU", memory, curlNull, &Sample::cpu, "s");
  printRow("RSS", memory, curlNull, &Sample::rssMib, "MiB");
  if (against) {
    std::printf("the other revision (%s) against curl, and this one against it:\n", against);
    for (const auto& [label, ours, base] : {std::tuple{"download", &otherDownload, &curlFileProgram},
                                            std::tuple{"memory", &otherMemory, &curlNull}}) {
      std::printf(" %s\n", label);
      printRow("wall", *ours, *base, &Sample::wall, "s");
      printRow("CPU", *ours, *base, &Sample::cpu, "s");
    }
    printRow("wall", download, otherDownload, &Sample::wall, "s");
    printRow("CPU", download, otherDownload, &Sample::cpu, "s");
    printRow("wall", memory, otherMemory, &Sample::wall, "s");
    printRow("CPU", memory, otherMemory, &Sample::cpu, "s");
  }
  return 0;
}
