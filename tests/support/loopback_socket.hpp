#pragma once
// Small TCP helpers on 127.0.0.1 for the loopback test servers.

#include <chrono>
#include <cstdint>

namespace plyx::test {

// Listens on 127.0.0.1 at a free port; accept() blocks until a connection
// arrives or stop() is called (then it returns -1).
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  int accept();
  void stop();

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port; -1 on failure.
int connectLoopback(std::uint16_t port);

void setReceiveTimeout(int fd, std::chrono::milliseconds timeout);

}  // namespace plyx::test
