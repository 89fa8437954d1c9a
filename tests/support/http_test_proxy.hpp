#pragma once
// A tiny HTTP proxy on loopback for tests: it tunnels CONNECT requests (the
// way clients reach https addresses through a proxy) and records each target.
// Any other request is answered 502. Targets "localhost" and "127.0.0.1" only.
//
//   plyx::test::HttpTestProxy proxy;
//   options.proxy = proxy.url();          // "http://127.0.0.1:<port>"
//   ... EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{"localhost:4433"});

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plyx::test {

class HttpTestProxy {
 public:
  HttpTestProxy();
  ~HttpTestProxy();
  HttpTestProxy(const HttpTestProxy&) = delete;
  HttpTestProxy& operator=(const HttpTestProxy&) = delete;

  std::uint16_t port() const;
  std::string url() const;
  std::vector<std::string> tunnels() const;  // "host:port" of every CONNECT, in order

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace plyx::test
