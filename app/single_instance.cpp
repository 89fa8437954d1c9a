#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/platform/user_folders.hpp"

namespace plyx {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLockName = "instance.lock";
// A request is one line: a verb, then details separated by spaces (ignored
// when not understood), so a later launch can say more without breaking this one.
constexpr std::string_view kActivateVerb = "activate";
constexpr std::string_view kAnswer = "ok\n";
constexpr std::size_t kMaxRequestLine = 4096;
// How long a connected client may take to send its line before it is dropped.
constexpr auto kClientDeadline = std::chrono::seconds(1);
// Clients served at once; more are turned away until one is done.
constexpr std::size_t kMaxClients = 16;

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether `path` is a folder of ours that nobody else can enter (checked on
// the open folder itself, so a link swapped in cannot fool the check).
bool isPrivateFolder(const fs::path& path) {
  const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return false;
  struct stat status{};
  return ::fstat(folder.fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 077) == 0;
}

// FNV-1a: stable from one build to the next, unlike std::hash.
std::uint64_t stableHash(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool socketAddress(const fs::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

bool peerIsUs(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::geteuid();
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to one short line, waiting at most `timeout` in all.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (line.size() < 64 && (line.empty() || line.back() != '\n')) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

// The second launch's request. The first may have taken the lock a moment
// ago and not be listening yet, so a refused connection is tried again for a
// short while. A listener of another user at the path is told nothing.
void askPrimaryToComeForward(const fs::path& socketPath) {
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) return;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (peerIsUs(socket.fd) && writeAll(socket.fd, std::string(kActivateVerb) + "\n"))
        (void)readLine(socket.fd, std::chrono::seconds(1));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int listenAt(const fs::path& socketPath) {
  sockaddr_un address{};
  if (!socketAddress(socketPath, address)) return -1;
  // The lock is ours and the folder only ours, so a socket file there belongs to an ended launch.
  ::unlink(address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The verb of a complete request line, or nothing while the line is unfinished.
std::optional<std::string_view> requestVerb(std::string_view line) {
  const auto end = line.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  line = line.substr(0, end);
  return line.substr(0, line.find(' '));
}

struct Client {
  FileDescriptor socket;
  std::string received;
  Clock::time_point deadline;
};

// Serves every client from one poll loop: none can hold up another, each is
// dropped at its deadline, and another user's connection is closed unread.
void serveClients(int listenFd, const std::function<void()>& activate) {
  std::vector<Client> clients;
  std::vector<pollfd> waits;
  while (true) {
    waits.assign(1, pollfd{listenFd, POLLIN, 0});
    auto timeout = std::chrono::milliseconds(-1);
    const auto now = Clock::now();
    for (const auto& client : clients) {
      waits.push_back(pollfd{client.socket.fd, POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now) +
                        std::chrono::milliseconds(1);
      if (timeout.count() < 0 || left < timeout) timeout = std::max(left, std::chrono::milliseconds(0));
    }
    if (::poll(waits.data(), waits.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) break;

    // Requests first, then the deadlines, then new clients (the vector may move).
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!(waits[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto& client = clients[i];
      char buffer[512];
      const ssize_t n = ::recv(client.socket.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        client.deadline = Clock::time_point::min();
        continue;
      }
      client.received.append(buffer, static_cast<std::size_t>(n));
      const auto verb = requestVerb(client.received);
      if (!verb && client.received.size() <= kMaxRequestLine) continue;
      if (verb == kActivateVerb) {
        activate();
        (void)::send(client.socket.fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      client.deadline = Clock::time_point::min();
    }
    const auto after = Clock::now();
    std::erase_if(clients, [&](const Client& client) { return client.deadline <= after; });

    if (waits[0].revents & POLLIN) {
      while (true) {
        FileDescriptor accepted(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (accepted.fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;  // EAGAIN: none left for now
        }
        if (!peerIsUs(accepted.fd) || clients.size() >= kMaxClients) continue;
        clients.push_back(Client{std::move(accepted), {}, Clock::now() + kClientDeadline});
      }
    }
  }
  ::close(listenFd);
}

std::optional<fs::path> ownTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = tmp && *tmp == '/' ? tmp : "/tmp";
  const fs::path folder = base / ("plyx-" + std::to_string(::geteuid()));
  // Made 0700 when missing; one that exists already must be ours alone (a
  // folder or link another user planted at the name is never used).
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder;
}

}  // namespace

fs::path userDataFolder(std::string_view identifier) {
  // Without any home folder: under the root, as a process without HOME finds it.
  const auto data = platform::baseDirectory(platform::BaseDirectory::Data);
  return fs::path(data.value_or("/.local/share")) / identifier;
}

std::optional<fs::path> privateRuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && isPrivateFolder(runtime))
    return fs::path(runtime);
  return ownTemporaryFolder();
}

fs::path instanceSocketPath(const fs::path& socketFolder, const fs::path& dataFolder) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(stableHash(dataFolder.string())));
  return socketFolder / ("plyx-instance-" + std::string(hash) + ".sock");
}

SingleInstance SingleInstance::claim(const fs::path& dataFolder) {
  return claim(dataFolder, privateRuntimeFolder());
}

SingleInstance SingleInstance::claim(const fs::path& dataFolder, const std::optional<fs::path>& socketFolder) {
  SingleInstance instance;
  std::error_code error;
  fs::create_directories(dataFolder, error);
  fs::permissions(dataFolder, fs::perms::owner_all, error);
  const std::string lockPath = (dataFolder / kLockName).string();
  instance.lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (instance.lockFd_ < 0) return instance;
  if (::flock(instance.lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const int lockError = errno;
    ::close(std::exchange(instance.lockFd_, -1));
    if (lockError == EWOULDBLOCK || lockError == EAGAIN) {
      instance.role_ = Role::Secondary;
      if (socketFolder) askPrimaryToComeForward(instanceSocketPath(*socketFolder, dataFolder));
    }
    return instance;
  }
  if (socketFolder) instance.listenFd_ = listenAt(instanceSocketPath(*socketFolder, dataFolder));
  return instance;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), lockFd_(std::exchange(other.lockFd_, -1)), listenFd_(std::exchange(other.listenFd_, -1)) {}

SingleInstance::~SingleInstance() {
  // The serving thread owns its descriptor once serving; the lock goes with the process.
  if (listenFd_ >= 0) ::close(listenFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::serve(std::function<void()> activate) {
  if (listenFd_ < 0) return;
  const int fd = std::exchange(listenFd_, -1);
  // Detached: the process ends without waiting for it (std::_Exit).
  std::thread([fd, activate = std::move(activate)] { serveClients(fd, activate); }).detach();
}

}  // namespace plyx
