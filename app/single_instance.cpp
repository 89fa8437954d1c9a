#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace plyx {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";
constexpr std::string_view kAnswer = "ok\n";

// The socket's address: a file beside the lock, or, when that path is too
// long for a socket address, an abstract name made from the folder's path.
socklen_t socketAddress(const fs::path& folder, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string path = (folder / kSocketName).string();
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  const std::string name = "plyx-instance-" + std::to_string(std::hash<std::string>{}(folder.string()));
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.size() <= maxActivationLineLength && (line.empty() || line.back() != '\n')) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
// short while.
void askPrimaryToComeForward(const fs::path& folder, std::string_view activationToken) {
  sockaddr_un address{};
  const socklen_t length = socketAddress(folder, address);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (writeAll(fd, activationLine(activationToken))) (void)readLine(fd, std::chrono::seconds(1));
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int listenAt(const fs::path& folder) {
  sockaddr_un address{};
  const socklen_t length = socketAddress(folder, address);
  // The lock is ours, so a socket file left there belongs to an ended launch.
  if (address.sun_path[0] != '\0') ::unlink(address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

fs::path userDataFolder(std::string_view identifier) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // The same rule as the toolkit's user data folder, where the website data lives.
  if (dataHome && *dataHome) return fs::path(dataHome) / identifier;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local/share" / identifier;
}

SingleInstance SingleInstance::claim(const fs::path& dataFolder, std::string_view activationToken) {
  SingleInstance instance;
  std::error_code error;
  fs::create_directories(dataFolder, error);
  fs::permissions(dataFolder, fs::perms::owner_all, error);
  const std::string lockPath = (dataFolder / kLockName).string();
  instance.lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (instance.lockFd_ < 0) return instance;
  if (::flock(instance.lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(std::exchange(instance.lockFd_, -1));
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      instance.role_ = Role::Secondary;
      askPrimaryToComeForward(dataFolder, activationToken);
    }
    return instance;
  }
  instance.listenFd_ = listenAt(dataFolder);
  return instance;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), lockFd_(std::exchange(other.lockFd_, -1)), listenFd_(std::exchange(other.listenFd_, -1)) {}

SingleInstance::~SingleInstance() {
  // The listening thread owns its descriptor once serving; the lock goes with the process.
  if (listenFd_ >= 0) ::close(listenFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::serve(std::function<void(ActivationRequest)> activate) {
  if (listenFd_ < 0) return;
  const int fd = std::exchange(listenFd_, -1);
  // Detached: the process ends without waiting for it (std::_Exit).
  std::thread([fd, activate = std::move(activate)] {
    while (true) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      if (auto request = readActivationLine(readLine(client, std::chrono::seconds(1)))) {
        activate(std::move(*request));
        writeAll(client, kAnswer);
      }
      ::close(client);
    }
    ::close(fd);
  }).detach();
}

}  // namespace plyx
