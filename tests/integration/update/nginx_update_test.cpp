// End to end with nginx as the real update server over HTTPS: a shell
// installed in a temporary folder at 0.1.0 starts, its start-up task finds
// 0.2.0, downloads it, verifies it and installs it; the folder then holds
// exactly the new package's content, and the next launch finds no update.

#include "product/product_shell.hpp"
#include "update/commands/updater_commands.hpp"
#include "update/update_task.hpp"

#include "tests/support/test_shell.hpp"
#include "tests/support/bundle_fixture.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/test_certificates.hpp"
#include "update/verify/base64.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <thread>

namespace plyx::update {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool acceptsConnections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// nginx serving `root` over HTTPS on a free loopback port, with its own
// configuration, logs and temporary folders under `work`; stopped with the object.
class Nginx {
 public:
  Nginx(const fs::path& root, const fs::path& work, const test::TestCertificates& certificates) : work_(work) {
    fs::create_directories(work / "temp");
    test::writeFile(work / "server.pem", certificates.serverCertPem);
    test::writeFile(work / "server.key", certificates.serverKeyPem);
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = test::unusedLoopbackPort();
      writeConfig(root);
      launch();
    }
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const { return "https://localhost:" + std::to_string(port_) + std::string(path); }
  std::string errorLog() const { return fs::exists(work_ / "error.log") ? test::readFile(work_ / "error.log") : ""; }
  // "METHOD path status accept|user-agent" per request, in order.
  // nginx logs a request after answering it: wait (bounded) for `count` lines.
  std::vector<std::string> requestsOnceThereAre(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (requests().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return requests();
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    if (!fs::exists(work_ / "access.log")) return lines;
    std::istringstream in(test::readFile(work_ / "access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  void writeConfig(const fs::path& root) const {
    const auto w = work_.string();
    std::string config;
    // Workers of a root master would run as "nobody", who may not read a private temporary folder.
    if (::geteuid() == 0) config += "user root;\n";
    config += "daemon off;\nworker_processes 1;\npid " + w + "/nginx.pid;\nerror_log " + w + "/error.log warn;\n";
    config += "events { worker_connections 64; }\nhttp {\n";
    config += "  types { application/json json; application/gzip gz; }\n  default_type application/octet-stream;\n";
    config += "  log_format plyx '$request_method $uri $status $http_accept|$http_user_agent';\n";
    config += "  access_log " + w + "/access.log plyx;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      config += std::string("  ") + kind + "_temp_path " + w + "/temp/" + kind + ";\n";
    config += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n    server_name localhost;\n";
    config += "    ssl_certificate " + w + "/server.pem;\n    ssl_certificate_key " + w + "/server.key;\n";
    config += "    root " + root.string() + ";\n  }\n}\n";
    test::writeFile(work_ / "nginx.conf", config);
  }

  void launch() {
    const std::string program = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    const std::string prefix = work_.string() + "/", conf = (work_ / "nginx.conf").string(),
                      log = (work_ / "error.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execlp(program.c_str(), program.c_str(), "-p", prefix.c_str(), "-e", log.c_str(), "-c", conf.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // ended: the port was taken, or nginx is missing
      if (acceptsConnections(port_)) {
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  fs::path work_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST(NginxUpdate, InstalledShellUpdatesItselfFromARealServer) {
  test::ScratchFolder folder{"plyx-nginx"};
  const fs::path installed = folder / "Applications" / "Plyx";
  const fs::path tmp = folder / "tmp";
  fs::create_directories(tmp);
  test::ScopedTmpdir tmpdir(tmp);
  test::makeTree(installed, {{"share/plyx/old-only.txt", "old"}, {"share/plyx/app.css", "v1"}});
  test::markBundle(installed, "plyx 0.1.0");

  // The maker's release: the new bundle, packed with GNU tar and signed with minisign.
  const auto keys = test::makeMinisignKeyPair(folder.path(), "maker");
  test::makeTree(folder / "release" / "Plyx",
                 {{"share/plyx/app.css", "v2"}, {"share/plyx/new-only.txt", "new"}, {"share/empty/", ""}});
  test::markBundle(folder / "release" / "Plyx", "plyx 0.2.0");
  fs::permissions(folder / "release" / "Plyx" / "plyx-desktop", fs::perms(0755));
  const auto package = test::gnuTarPackage(folder / "release", "Plyx");
  const auto newTree = test::snapshotTree(folder / "release" / "Plyx");
  const fs::path www = folder / "www";
  fs::create_directories(www / "packages");
  fs::create_directories(www / "desktop");
  test::writeFile(www / "packages" / "plyx-0.2.0.tar.gz", std::string(package.begin(), package.end()));
  const auto signature = encodeBase64(test::minisignSign(keys, www / "packages" / "plyx-0.2.0.tar.gz"));

  const auto certificates = test::TestCertificates::make("localhost");
  Nginx nginx(www, folder / "nginx", certificates);
  ASSERT_TRUE(nginx.running()) << nginx.errorLog();
  const json manifest = {
      {"version", "0.2.0"},
      {"notes", "New start page"},
      {"pub_date", "2024-06-01T09:30:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", nginx.url("/packages/plyx-0.2.0.tar.gz")}, {"signature", signature}}}}}};
  test::writeFile(www / "desktop" / "latest.json", manifest.dump(2));

  // With `more`, the product's own start-up pieces besides the updater.
  const auto shellAt = [&](std::string version, std::vector<std::shared_ptr<Component>> more) {
    std::vector<std::shared_ptr<Component>> components{std::make_shared<Updater>(UpdaterSeams{
        .executablePath = [installed] { return UpdateResult<fs::path>(installed / "plyx-desktop"); },
        .extraCaPem = certificates.caPem,
    })};
    for (auto& component : more)
      if (component->name() != components.front()->name()) components.push_back(std::move(component));
    return test::TestShell::Options{
        .updateEndpoint = nginx.url("/desktop/latest.json"),
        .updatePubkey = keys.publicKeyBase64(),
        .version = std::move(version),
        .components = std::move(components),
    };
  };

  {
    // The launch at 0.1.0: the product's start-up pieces start the task, detached.
    test::TestShell shell(shellAt("0.1.0", productShellParts(CompiledSettings{}, {}).builderComponents));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The package has been served; the installation follows, and ends by removing its temporary folders.
    const auto taskEnded = [&] {
      try {
        return test::snapshotTree(installed) == newTree && test::leftoverInstallFolders(tmp).empty() &&
               test::leftoverInstallFolders(installed.parent_path()).empty();
      } catch (const std::exception&) {
        return false;  // the walk met the swap
      }
    };
    while (!taskEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(shell.quit(), 0);
  }
  EXPECT_EQ(test::snapshotTree(installed), newTree);
  EXPECT_TRUE(test::leftoverInstallFolders(tmp).empty());
  EXPECT_TRUE(test::leftoverInstallFolders(installed.parent_path()).empty());
  EXPECT_EQ(fs::status(installed / "plyx-desktop").permissions() & fs::perms::all, fs::perms(0755));
  const std::vector<std::string> served{
      "GET /desktop/latest.json 200 application/json|plyx-desktop/0.1.0",
      "GET /packages/plyx-0.2.0.tar.gz 200 application/octet-stream|plyx-desktop/0.1.0",
  };
  EXPECT_EQ(nginx.requestsOnceThereAre(served.size()), served) << nginx.errorLog();

  // The next launch runs 0.2.0, and says so: its check finds no update and fetches nothing.
  test::TestShell next(shellAt("0.2.0", {}));
  runUpdateTask(next.shell());
  auto after = served;
  after.push_back("GET /desktop/latest.json 200 application/json|plyx-desktop/0.2.0");
  EXPECT_EQ(nginx.requestsOnceThereAre(after.size()), after);
  EXPECT_EQ(test::snapshotTree(installed), newTree);
}

}  // namespace
}  // namespace plyx::update
