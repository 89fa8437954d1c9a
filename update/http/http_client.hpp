#pragma once
// The updater's HTTP client on libcurl: TLS against the system's trust store,
// redirects, proxies, a whole-request time-out and a streamed body.
//
// Each request runs on the calling thread and blocks it until the transfer
// ends: a check or a download occupies exactly one thread while it runs.

#include "update/http/header_map.hpp"
#include "update/update_error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plyx::update {

// The update component's product token: "plyx-desktop/" and the running version.
std::string updaterUserAgent(std::string_view runningVersion);

struct HttpClientOptions {
  std::string userAgent;
  bool acceptInvalidCerts = false;
  bool acceptInvalidHostnames = false;
  // A redirect from https to plain http is refused unless insecure transport is allowed.
  bool allowInsecureRedirects = false;
  std::optional<std::chrono::milliseconds> timeout;  // the whole request, body included
  // Every request goes through this proxy when set; otherwise the standard
  // proxy variables of the environment apply, minus NO_PROXY's hosts.
  std::optional<std::string> proxy;
  // PEM of CAs trusted in addition to the system store.
  std::string extraCaPem;
};

struct HttpResponseHead {
  long status = 0;
  // Content-Length of the final response (the first one): decimal, an
  // optional leading "+"; empty when absent or not such a number.
  std::optional<std::uint64_t> contentLength;
};

class HttpClient {
 public:
  // Fails (transfer error) when the proxy cannot be used or the client
  // cannot be set up.
  static UpdateResult<HttpClient> create(HttpClientOptions options);

  // Called once with the final response's head; returning false ends the
  // request without reading the body (not an error).
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;
  // Called per piece of body as the network delivers it, in order.
  using ChunkHandler = std::function<void(std::span<const std::uint8_t>)>;

  // GET with the given headers (Accept is the caller's business; no
  // Accept-Encoding is sent). Redirects are followed, at most 10 in a row.
  // A failure to connect, send or receive (head or body), a time-out or too
  // many redirects is the transfer error with the client's text. An
  // exception thrown by a handler ends the transfer and is thrown on from
  // here once the connection is cleaned up.
  UpdateResult<void> get(const std::string& url, const HeaderMap& headers, const HeadHandler& onHead,
                         const ChunkHandler& onChunk) const;

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  HttpClientOptions options_;
  std::string caBundle_;  // empty: libcurl's default store
};

// Reads a Content-Length value as described for HttpResponseHead.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

}  // namespace plyx::update
