// The update download of a large package over loopback HTTPS against the curl
// command line, each program a child process of this one, run alternately:
//
//   download   the updater's download stage (into a file beside a bundle,
//              the signature prehash taken on the way, verified at the end)
//              against `curl -o <file>` on the same file system;
//   memory     the updater's HTTP client into memory, as the manifest check
//              uses it, against `curl -o /dev/null`: for the large package,
//              and for manifest-sized bodies (64 KiB and 1 MiB, the check's
//              cap), where the process's fixed costs are most of the time;
//   discard    the same client handing the large body to a handler that
//              keeps nothing: the client's own cost apart from the page
//              faults of holding the body;
//   idle       this program doing nothing against `curl --version`: the
//              start of each process (loading its libraries), which the
//              small bodies' rows carry and the shell, with the updater
//              inside it, does not.
//
// Per program: wall time, CPU time (user + system, from wait4), peak resident
// memory and minor page faults; medians over runs with the lowest and highest run, and the
// ratios of the medians. CPU time is what a loaded machine does not distort;
// the wall figures want an idle one. The server runs in this process, so it
// counts for neither side.
//
//   plyx_download_vs_curl [MiB] [runs] [the same program built from another revision]
//   plyx_download_vs_curl --serve [MiB]       serve and print the child commands
//                                             (for callgrind or perf by hand)
//   plyx_download_vs_curl download URL SIG PUB CA BUNDLE   (a child)
//   plyx_download_vs_curl memory URL CA                    (a child)
//   plyx_download_vs_curl discard URL CA                   (a child)
//   plyx_download_vs_curl idle                             (a child)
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
#include <utility>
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
  // The staged package stays for the install, as in the updater; its removal
  // (~10 ms for 200 MiB of unwritten pages) is no part of the download, and
  // the launcher removes it after the timing, as it does curl's file.
  std::fflush(stdout);
  std::_Exit(0);
}

// The client into memory, as the manifest check keeps a body; or, with
// `keep` false, counting the pieces and keeping none.
int runMemory(char** argv, bool keep) {
  using namespace plyx::update;
  auto client = HttpClient::create({.extraCaPem = readText(argv[3])});
  if (!client) return childFailed(client.error().message);
  std::string body;
  std::size_t received = 0;
  auto sent = client->get(
      argv[2], {},
      [&](const HttpResponseHead& head) {
        if (keep && head.contentLength) body.reserve(*head.contentLength);
        return head.status == 200;
      },
      [&](std::span<const std::uint8_t> piece) {
        received += piece.size();
        if (keep) body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
  if (!sent) return childFailed(sent.error().message);
  std::printf("%zu\n", received);
  return received == 0 || (keep && body.size() != received) ? 1 : 0;
}

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user + system
  double rssMib = 0;
  double faults = 0;  // minor page faults
};

Sample sampleOf(double wall, const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024,
          static_cast<double>(usage.ru_minflt)};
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
  std::printf("%.6f %.6f %.3f %.0f\n", sample.wall, sample.cpu, sample.rssMib, sample.faults);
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
      std::sscanf(text.c_str(), "%lf %lf %lf %lf", &sample.wall, &sample.cpu, &sample.rssMib, &sample.faults) != 4) {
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

struct Field {
  const char* label;
  double Sample::*field;
  const char* unit;
  int decimals;
};
constexpr Field wallField{"wall", &Sample::wall, "s", 4}, cpuField{"CPU", &Sample::cpu, "s", 4},
    rssField{"RSS", &Sample::rssMib, "MiB", 1}, faultsField{"faults", &Sample::faults, "", 0};

void printRow(const Field& f, const Program& ours, const Program& base) {
  const Spread a = ours.of(f.field), b = base.of(f.field);
  const int d = f.decimals;
  std::printf("  %-6s ours %9.*f %-3s (%.*f-%.*f)   %-18s %9.*f %-3s (%.*f-%.*f)   ratio %.2fx\n", f.label, d, a.median,
              f.unit, d, a.low, d, a.high, base.name.c_str(), d, b.median, f.unit, d, b.low, d, b.high,
              a.median / std::max(b.median, 1e-9));
}

std::shared_ptr<const std::string> randomBody(std::size_t size, std::uint64_t seed) {
  auto body = std::make_shared<std::string>(size, '\0');
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= body->size(); i += 8) {
    const auto word = random();
    std::memcpy(body->data() + i, &word, 8);
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plyx;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && argc == 7) return runDownload(argv);
  if ((mode == "memory" || mode == "discard") && argc == 4) return runMemory(argv, mode == "memory");
  if (mode == "measure" && argc > 2) return runMeasured(argv + 2);
  if (mode == "idle" && argc == 2) return 0;
  const bool serve = mode == "--serve";
  const int first = serve ? 2 : 1;
  const std::size_t mib = argc > first ? std::strtoul(argv[first], nullptr, 10) : 200;
  const int runs = !serve && argc > 2 ? std::atoi(argv[2]) : 5;
  const char* against = !serve && argc > 3 ? argv[3] : nullptr;  // this program from another revision
  // A small body's run is a few tens of milliseconds, mostly fixed costs: more runs steady its median.
  const int smallRuns = 3 * runs;

  test::ScratchFolder folder("plyx-bench-download");
  const auto body = randomBody(mib << 20, 7);
  test::writeFile(folder / "package.tar.gz", *body);
  const auto keys = test::makeMinisignKeyPair(folder.path(), "bench");
  test::writeFile(folder / "signature.b64",
                  update::encodeBase64(test::minisignSign(keys, folder / "package.tar.gz")));
  test::writeFile(folder / "key.b64", keys.publicKeyBase64());
  fs::remove(folder / "package.tar.gz");

  test::HttpsTestServer server;
  server.route("/package.tar.gz", test::HttpReply{.sharedBody = body});
  // Manifest-sized bodies: a large manifest, and the check's cap.
  const std::pair<const char*, std::size_t> smallBodies[] = {{"64 KiB", 64 << 10}, {"1 MiB", 1 << 20}};
  for (const auto& [name, size] : smallBodies)
    server.route("/body-" + std::to_string(size), test::HttpReply{.sharedBody = randomBody(size, size)});
  test::writeFile(folder / "ca.pem", server.caPem());
  // Our client trusts the system's store and the extra CA; curl is given the same.
  const curl_version_info_data* curlInfo = curl_version_info(CURLVERSION_NOW);
  test::writeFile(folder / "trust.pem", readText(curlInfo && curlInfo->cainfo ? curlInfo->cainfo : "/dev/null") +
                                            "\n" + server.caPem());
  const std::string url = server.url("/package.tar.gz");
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string other = against ? fs::canonical(against).string() : "";
  const std::string ca = (folder / "ca.pem").string();
  const std::string trust = (folder / "trust.pem").string();
  fs::create_directories(folder / "bundles");
  const std::string bundle = (folder / "bundles" / "App").string();
  const std::string curlFile = (folder / "bundles" / "curl.out").string();

  // The staging folder goes beside the bundle, so both write to the same file system.
  auto removeStaging = [&] {
    for (const auto& entry : fs::directory_iterator(folder / "bundles")) fs::remove_all(entry.path());
  };
  auto curlNull = [&](const std::string& address) {
    return Program{"curl -o /dev/null", {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", trust, address},
                   [] {}, {}};
  };
  auto otherOf = [&](const Program& p) {
    Program copy{"other revision", p.command, p.after, {}};
    copy.command[0] = other;
    return copy;
  };

  // One comparison per body: ours, the baseline, and the other revision's build of ours.
  struct Row {
    std::string title;
    Program ours, base, other;
    std::vector<const Field*> fields;
    int runs;
    bool againstOther;  // the other revision has this mode
  };
  std::vector<Row> rows;
  const std::vector<const Field*> allFields{&wallField, &cpuField, &rssField, &faultsField};
  rows.push_back({"download stage (file, prehash, verified) against curl -o file, " + std::to_string(mib) + " MiB",
                  Program{"download", {self, "download", url, (folder / "signature.b64").string(),
                                       (folder / "key.b64").string(), ca, bundle}, removeStaging, {}},
                  Program{"curl -o file", {"curl", "-sS", "--fail", "-o", curlFile, "--cacert", trust, url},
                          removeStaging, {}},
                  {}, allFields, runs, true});
  rows.push_back({"HTTP client into memory against curl -o /dev/null, " + std::to_string(mib) + " MiB",
                  Program{"memory", {self, "memory", url, ca}, [] {}, {}}, curlNull(url), {}, allFields, runs, true});
  rows.push_back({"the same client keeping nothing (no page faults for the body), " + std::to_string(mib) + " MiB",
                  Program{"discard", {self, "discard", url, ca}, [] {}, {}}, curlNull(url), {}, allFields, runs,
                  false});
  for (const auto& [name, size] : smallBodies) {
    const std::string address = server.url("/body-" + std::to_string(size));
    rows.push_back({std::string("HTTP client into memory against curl -o /dev/null, ") + name + " (manifest-sized)",
                    Program{"memory", {self, "memory", address, ca}, [] {}, {}}, curlNull(address), {}, allFields,
                    smallRuns, true});
  }
  rows.push_back({"process start: this program doing nothing against curl --version",
                  Program{"idle", {self, "idle"}, [] {}, {}}, Program{"curl --version", {"curl", "--version"}, [] {}, {}},
                  {}, allFields, smallRuns, false});
  for (auto& row : rows) row.other = otherOf(row.ours);

  if (serve) {
    for (const auto& row : rows) {
      std::printf("%s\n", row.title.c_str());
      for (const Program* p : {&row.ours, &row.base}) {
        std::printf("  %-18s", p->name.c_str());
        for (const auto& part : p->command) std::printf(" '%s'", part.c_str());
        std::printf("\n");
      }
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

  // Alternating, so a change of machine load touches every program alike, and
  // the order turned each run: a program that follows one which freed a large
  // body gets its freshly freed pages, cheaper than new ones on this VM.
  const int rounds = std::max(runs, smallRuns);
  for (int run = 0; run < rounds; ++run) {
    for (auto& row : rows) {
      if (run >= row.runs) continue;
      std::vector<Program*> order{&row.base, &row.ours};
      if (against && row.againstOther) order.push_back(&row.other);
      std::rotate(order.begin(), order.begin() + run % static_cast<int>(order.size()), order.end());
      for (Program* p : order) {
        p->samples.push_back(runChild(self, p->command));
        p->after();
      }
    }
  }

  std::printf("over loopback HTTPS, each child alternating with its baseline; median (lowest-highest run),\n"
              "ratios of the medians; %d runs each (%d for the small bodies)\n",
              runs, smallRuns);
  for (const auto& row : rows) {
    std::printf("%s:\n", row.title.c_str());
    for (const Field* f : row.fields) printRow(*f, row.ours, row.base);
  }
  if (against) {
    std::printf("the other revision (%s) against the baseline, and this one against it:\n", against);
    for (const auto& row : rows) {
      if (!row.againstOther) continue;
      std::printf("%s:\n", row.title.c_str());
      for (const Field* f : {&wallField, &cpuField, &rssField}) printRow(*f, row.other, row.base);
      for (const Field* f : {&wallField, &cpuField, &rssField}) printRow(*f, row.ours, row.other);
    }
  }
  return 0;
}
