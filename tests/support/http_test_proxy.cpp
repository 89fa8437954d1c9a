/*
 * Accepts loopback clients on one thread and gives each its own thread, which reads a request
 * head, connects to the named local port and relays bytes until one side ends. The threads share a
 * State whose mutex guards the stop flag, the recorded targets, the open sockets and the thread
 * list. Shutdown relies on that socket set: shutting the sockets down wakes threads blocked on
 * them, so they can be joined.
 */
#include "tests/support/http_test_proxy.hpp"

#include "tests/support/loopback_socket.hpp"

#include <charconv>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plyx::test {
namespace {

// Loops because send may take only part of the bytes; false means the peer can no longer be
// written to.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies bytes both ways until either side closes.
void pipeBoth(int a, int b) {
  char buffer[65536];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (::poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors count too: recv then returns 0 or less, which ends the tunnel in both
      // directions. So do 30 seconds without traffic.
      if (!fds[i].revents) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

struct HttpTestProxy::State {
  LoopbackListener listener;
  mutable std::mutex mutex;
  bool stopping = false;
  std::vector<std::string> tunnels;
  std::set<int> openSockets;
  std::vector<std::thread> connections;
  std::thread acceptor;

  // A descriptor must leave the set before it is closed, since its number may be reused and the
  // destructor would then shut down an unrelated socket.
  void track(int fd, bool open) {
    std::lock_guard lock(mutex);
    if (open) openSockets.insert(fd);
    else openSockets.erase(fd);
  }

  void serve(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // For "CONNECT localhost:4433 HTTP/1.1", sp1 is 7 and sp2 is 22, so the target is the 14
    // characters "localhost:4433" and its colon is at 9.
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    std::uint16_t port = 0;
    std::from_chars(target.data() + colon + 1, target.data() + target.size(), port);
    if (method != "CONNECT" || colon == std::string::npos || (host != "localhost" && host != "127.0.0.1")) {
      sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    {
      // Recorded before connecting, so a target whose port refuses the connection is listed as
      // well.
      std::lock_guard lock(mutex);
      tunnels.push_back(target);
    }
    const int upstream = connectLoopback(port);
    if (upstream < 0) {
      sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    track(upstream, true);
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
      // Bytes the client sent after the CONNECT head belong to the tunnel.
      const std::string early = head.substr(head.find("\r\n\r\n") + 4);
      if (early.empty() || sendAll(upstream, early)) pipeBoth(client, upstream);
    }
    track(upstream, false);
    ::close(upstream);
  }
};

HttpTestProxy::HttpTestProxy() : state_(std::make_shared<State>()) {
  std::signal(SIGPIPE, SIG_IGN);
  state_->acceptor = std::thread([state = state_.get()] {
    while (true) {
      const int fd = state->listener.accept();
      if (fd < 0) return;
      // Checking the flag and registering the socket under one lock leaves no gap: the destructor
      // either finds the socket in the set or this thread sees stopping.
      std::lock_guard lock(state->mutex);
      if (state->stopping) {
        ::close(fd);
        return;
      }
      state->openSockets.insert(fd);
      state->connections.emplace_back([state, fd] {
        state->serve(fd);
        state->track(fd, false);
        ::close(fd);
      });
    }
  });
}

HttpTestProxy::~HttpTestProxy() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (int fd : state_->openSockets) ::shutdown(fd, SHUT_RDWR);
  }
  state_->listener.stop();
  state_->acceptor.join();
  // The acceptor has ended, so the list can't grow. Joining happens outside the lock because
  // finishing connections need it in track().
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(state_->mutex);
    connections.swap(state_->connections);
  }
  for (auto& t : connections) t.join();
}

std::uint16_t HttpTestProxy::port() const { return state_->listener.port(); }

std::string HttpTestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> HttpTestProxy::tunnels() const {
  std::lock_guard lock(state_->mutex);
  return state_->tunnels;
}

}  // namespace plyx::test
