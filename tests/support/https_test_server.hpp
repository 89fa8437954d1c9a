#pragma once
// An HTTPS server on loopback for tests, in process: OpenSSL, one thread per
// connection, one request per connection ("Connection: close"), answers
// scripted per path. Its certificate is issued by a CA made when the server
// starts; trust caPem() to reach it (https://localhost:<port>/...).
//
//   plyx::test::HttpsTestServer server;
//   server.route("/latest.json", HttpReply::json(R"({"version":"1.0.0"})"));
//   server.route("/slow", HttpReply{.body = "x", .delay = std::chrono::seconds(5)});
//   server.route("/dyn", [](const HttpRequest& r) { return HttpReply{.body = r.header("accept")}; });
//   client.get(server.url("/latest.json"), ...);   // trusted with server.caPem()
//   EXPECT_EQ(server.hits("/latest.json"), 1u);
//
// A path without a route answers 404. Routes may be changed while the server
// runs. The destructor stops the server and waits for its threads; it cuts
// open connections and pending delays short.

#include "tests/support/test_certificates.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plyx::test {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent

  // The first value of a header (name case-insensitive), or empty.
  std::string header(std::string_view name) const;
  // Every value of a header, in order.
  std::vector<std::string> headerValues(std::string_view name) const;
  bool hasHeader(std::string_view name) const { return !headerValues(name).empty(); }
};

struct HttpReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase, or "Status"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in place of `body` when set: large bodies shared between answers.
  std::shared_ptr<const std::string> sharedBody;
  bool chunked = false;     // Transfer-Encoding: chunked, no Content-Length
  bool omitLength = false;  // neither: the body ends when the connection closes
  std::optional<std::size_t> dropAfter;     // cut the connection after this many body bytes
  std::chrono::milliseconds delay{0};       // wait before sending the head
  std::size_t pieceSize = 0;                // send the body in pieces of this size (0: one piece)
  std::chrono::milliseconds pieceDelay{0};  // wait between pieces

  static HttpReply json(std::string body, int status = 200);
  static HttpReply redirect(std::string location, int status = 302);
};

class HttpsTestServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  HttpsTestServer();  // with fresh certificates for "localhost"
  explicit HttpsTestServer(TestCertificates certificates);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void route(std::string path, HttpReply reply);  // the same answer every time
  void route(std::string path, Handler handler);

  std::uint16_t port() const;
  // "https://localhost:<port>" followed by pathAndQuery.
  std::string url(std::string_view pathAndQuery) const;
  const std::string& caPem() const;

  std::vector<HttpRequest> requests() const;  // every request received, in order
  std::size_t hits(std::string_view path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A loopback port on which nothing listens (taken and released at once).
std::uint16_t unusedLoopbackPort();

}  // namespace plyx::test
