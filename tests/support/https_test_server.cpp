/*
 * Serves scripted answers over TLS: an acceptor thread starts one thread per connection, which
 * does the handshake, parses one request head, records it, looks up its handler and writes the
 * reply. Routes, recorded requests, open sockets and the stop flag sit in a shared State under one
 * mutex. Handlers and network writes run outside that mutex, so a slow answer doesn't hold up
 * other connections. Teardown wakes blocked reads through socket shutdown and pending delays
 * through a condition variable before joining.
 */
#include "tests/support/https_test_server.hpp"

#include "tests/support/loopback_socket.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plyx::test {
namespace {

// The casts matter because tolower is undefined for negative char values other than EOF.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view standardReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The memory BIOs only view the PEM strings, which must outlive the parsing. The context takes its
// own references to certificate and key, so the local ones are released. Failure aborts the test
// program, as no server could run.
SSL_CTX* makeContext(const TestCertificates& certs) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* certBio = BIO_new_mem_buf(certs.serverCertPem.data(), static_cast<int>(certs.serverCertPem.size()));
  BIO* keyBio = BIO_new_mem_buf(certs.serverKeyPem.data(), static_cast<int>(certs.serverKeyPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  if (!ctx || !cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    std::fprintf(stderr, "https test server: TLS set-up failed\n");
    std::abort();
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  return ctx;
}

}  // namespace

std::vector<std::string> HttpRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) values.push_back(v);
  return values;
}

std::string HttpRequest::header(std::string_view name) const {
  auto values = headerValues(name);
  return values.empty() ? std::string() : values.front();
}

HttpReply HttpReply::json(std::string body, int status) {
  return HttpReply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

HttpReply HttpReply::redirect(std::string location, int status) {
  return HttpReply{.status = status, .headers = {{"Location", std::move(location)}}};
}

struct HttpsTestServer::State {
  TestCertificates certs;
  SSL_CTX* ctx = nullptr;
  LoopbackListener listener;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  // Shared pointers let a connection keep using a handler that route() replaces in the meantime.
  std::map<std::string, std::shared_ptr<const Handler>, std::less<>> routes;
  std::vector<HttpRequest> requests;
  std::set<int> openSockets;
  std::vector<std::thread> connections;
  std::thread acceptor;

  // Waits, cut short by stopping; says whether to go on.
  bool wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    // wait_for returns the flag's value and tests it before sleeping, so a delay that begins after
    // the stop ends at once.
    return !stopped.wait_for(lock, duration, [&] { return stopping; });
  }

  void serve(int fd);
  void respond(SSL* ssl, int fd, const HttpReply& reply);
};

// Handles one connection from handshake to close. A failed handshake or a head that ends early
// leaves no blank line in head, so nothing is recorded or answered and only the clean-up runs.
void HttpsTestServer::State::serve(int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  std::string head;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
    HttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a?x=1 HTTP/1.1", sp1 is 3 and sp2 is 10, giving the target "/a?x=1" and the path
    // "/a". Without a question mark, find gives npos and the path is the whole target.
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 + 1);
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    // end marks the line break that closes the last header, so after that header at becomes end +
    // 2 and the loop stops. With no headers, lineEnd already equals end and the loop is skipped.
    for (std::size_t at = lineEnd + 2; at < end; at = lineEnd + 2) {
      lineEnd = head.find("\r\n", at);
      const std::string line = head.substr(at, lineEnd - at);
      const auto colon = line.find(':');
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      // A value of blanks alone gives npos here, which erases all of it.
      value.erase(0, value.find_first_not_of(" \t"));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    std::shared_ptr<const Handler> handler;
    {
      // The request is recorded before the answer starts, so delayed or cut replies count as hits
      // too. The lock ends before the handler runs, so a handler may itself call route() or
      // hits().
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (const auto it = routes.find(request.path); it != routes.end()) handler = it->second;
    }
    respond(ssl, fd, handler ? (*handler)(request) : HttpReply{.status = 404, .body = "not found"});
  }
  SSL_free(ssl);
  {
    // Removed before the close, so that the destructor can't shut down a reused descriptor number.
    // SSL_free leaves the descriptor open, because SSL_set_fd doesn't hand over its ownership.
    std::lock_guard lock(mutex);
    openSockets.erase(fd);
  }
  ::close(fd);
}

// Writes the head, then the body in pieces, and gives up quietly once a write fails or the server
// stops during a wait.
void HttpsTestServer::State::respond(SSL* ssl, int fd, const HttpReply& reply) {
  if (reply.delay.count() > 0 && !wait(reply.delay)) return;
  const std::string_view body = reply.sharedBody ? std::string_view(*reply.sharedBody) : std::string_view(reply.body);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(standardReason(reply.status)) : reply.reason) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.chunked)
    head += "Transfer-Encoding: chunked\r\n";
  else if (!reply.omitLength && reply.status != 204 && reply.status != 304)
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  const auto send = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      // SSL_write takes an int length, so each call is capped at 1 MiB and the loop sends the
      // rest.
      const int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  if (!send(head)) return;

  // With a 10-byte body, dropAfter 7 and pieceSize 3, limit is 7 and the pieces are 3, 3 and 1
  // bytes. A dropAfter beyond the body is clamped to its size, but the connection is still cut
  // afterwards.
  const std::size_t limit = std::min(body.size(), reply.dropAfter.value_or(body.size()));
  const std::size_t pieceSize = reply.pieceSize ? reply.pieceSize : std::max<std::size_t>(limit, 1);
  for (std::size_t at = 0; at < limit; at += pieceSize) {
    if (at > 0 && reply.pieceDelay.count() > 0 && !wait(reply.pieceDelay)) return;
    const std::string_view piece = body.substr(at, std::min(pieceSize, limit - at));
    if (reply.chunked) {
      char size[32];
      // Chunk sizes are hexadecimal: a piece of 4096 bytes is announced as "1000".
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!send(size) || !send(piece) || !send("\r\n")) return;
    } else if (!send(piece)) {
      return;
    }
  }
  if (reply.dropAfter) {
    ::shutdown(fd, SHUT_RDWR);  // cut without a TLS close: the body is incomplete
    return;
  }
  // The zero-length chunk marks the end of a chunked body.
  if (reply.chunked && !send("0\r\n\r\n")) return;
  // Sends the TLS close alert, which lets a client tell a finished body from a cut one when no
  // length was given.
  SSL_shutdown(ssl);
}

HttpsTestServer::HttpsTestServer() : HttpsTestServer(TestCertificates::make()) {}

HttpsTestServer::HttpsTestServer(TestCertificates certificates) : state_(std::make_shared<State>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
  state_->certs = std::move(certificates);
  state_->ctx = makeContext(state_->certs);
  state_->acceptor = std::thread([state = state_.get()] {
    while (true) {
      const int fd = state->listener.accept();
      if (fd < 0) return;
      // The flag check and the registration share one lock, so a connection accepted during
      // teardown is either closed here or shut down by the destructor.
      std::lock_guard lock(state->mutex);
      if (state->stopping) {
        ::close(fd);
        return;
      }
      // Bounds how long a silent client can keep its thread waiting in a read.
      setReceiveTimeout(fd, std::chrono::seconds(30));
      state->openSockets.insert(fd);
      state->connections.emplace_back([state, fd] { state->serve(fd); });
    }
  });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (int fd : state_->openSockets) ::shutdown(fd, SHUT_RDWR);
  }
  // Comes after the flag is set under the mutex, so a thread in wait() can't miss it.
  state_->stopped.notify_all();
  state_->listener.stop();
  state_->acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(state_->mutex);
    connections.swap(state_->connections);
  }
  // Joined without the lock, which serve() takes on its way out. The TLS context goes last because
  // those threads use it.
  for (auto& t : connections) t.join();
  SSL_CTX_free(state_->ctx);
}

void HttpsTestServer::route(std::string path, HttpReply reply) {
  // The reply is copied for each request; sharedBody keeps a large body out of that copy.
  route(std::move(path), Handler([reply = std::move(reply)](const HttpRequest&) { return reply; }));
}

void HttpsTestServer::route(std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::make_shared<const Handler>(std::move(handler));
}

std::uint16_t HttpsTestServer::port() const { return state_->listener.port(); }

std::string HttpsTestServer::url(std::string_view pathAndQuery) const {
  return "https://localhost:" + std::to_string(port()) + std::string(pathAndQuery);
}

// The reference is valid only as long as the server object.
const std::string& HttpsTestServer::caPem() const { return state_->certs.caPem; }

std::vector<HttpRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t HttpsTestServer::hits(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->requests.begin(), state_->requests.end(), [&](const auto& r) { return r.path == path; }));
}

}  // namespace plyx::test
