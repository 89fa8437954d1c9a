#include "update/http/http_client.hpp"

#include "update/http/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace plyx::update {
namespace {

constexpr long maxRedirects = 10;

std::unexpected<UpdateError> transferError(std::string text) {
  return updateFailure(UpdateErrorKind::Transfer, std::move(text));
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The system's CA bundle, read once: libcurl takes a CA blob in place of its
// bundle file, so trusting one more CA means handing it both.
const std::string& systemCaBundle() {
  static std::once_flag once;
  static std::string bundle;
  std::call_once(once, [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->cainfo) return;
    std::ifstream in(info->cainfo, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bundle = text.str();
  });
  return bundle;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Follows the response heads of one transfer (redirects and interim answers
// included) and hands the final one to the caller.
struct Transfer {
  CURL* curl = nullptr;
  const HttpClient::HeadHandler* onHead = nullptr;
  const HttpClient::ChunkHandler* onChunk = nullptr;

  long status = 0;
  bool hasLocation = false;
  std::optional<std::uint64_t> contentLength;
  bool sawContentLength = false;
  bool headDelivered = false;
  bool stopped = false;
  std::exception_ptr thrown;  // from a handler; thrown on once libcurl has returned

  bool deliverHead(long code) {
    headDelivered = true;
    if (!(*onHead)(HttpResponseHead{code, contentLength})) stopped = true;
    return !stopped;
  }

  long reportedStatus() const {
    long code = status;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool isRedirect() const { return status >= 300 && status < 400 && status != 304 && hasLocation; }

  std::size_t header(std::string_view line) {
    if (line.starts_with("HTTP/")) {  // a new response begins
      status = 0;
      hasLocation = false;
      contentLength.reset();
      sawContentLength = false;
      if (const auto space = line.find(' '); space != std::string_view::npos) {
        const std::string_view code = line.substr(space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), status);
      }
    } else if (trim(line).empty()) {  // end of this response's head
      if (status >= 200 && !isRedirect() && !headDelivered && !deliverHead(status)) return 0;
    } else if (startsWithNoCase(line, "location:")) {
      hasLocation = true;
    } else if (startsWithNoCase(line, "content-length:") && !sawContentLength) {
      sawContentLength = true;
      contentLength = parseContentLength(trim(line.substr(15)));
    }
    return line.size();
  }

  std::size_t body(const char* data, std::size_t size) {
    if (!headDelivered && !deliverHead(reportedStatus())) return CURL_WRITEFUNC_ERROR;
    if (size > 0) (*onChunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size));
    return size;
  }
};

// No exception may cross libcurl's C frames: it is kept and the transfer ends.
std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->header(std::string_view(data, size * count));
  } catch (...) {
    transfer->thrown = std::current_exception();
    return 0;
  }
}

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->body(data, size * count);
  } catch (...) {
    transfer->thrown = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

// libcurl takes the proxy for http addresses only from the lower-case
// http_proxy (against header injection by CGI programs, which has no bearing
// on a desktop program); the upper-case spelling is honoured here.
std::optional<std::string> upperCaseHttpProxyFor(std::string_view url) {
  if (!startsWithNoCase(url, "http://")) return std::nullopt;
  const char* lower = std::getenv("http_proxy");
  const char* upper = std::getenv("HTTP_PROXY");
  if ((lower && *lower) || !upper || !*upper) return std::nullopt;
  return std::string(upper);
}

const char* noProxyHosts() {
  for (const char* name : {"no_proxy", "NO_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return nullptr;
}

// Longer than any transfer: libcurl adds the time-out to the clock, which a
// value near the type's limit would overflow into an instant expiry.
constexpr std::chrono::milliseconds::rep longestTimeoutMs = std::int64_t{1} << 40;  // about 35 years

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool validHeaderPart(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::string updaterUserAgent(std::string_view runningVersion) {
  return "plyx-desktop/" + std::string(runningVersion);
}

UpdateResult<HttpClient> HttpClient::create(HttpClientOptions options) {
  initCurlOnce();
  if (options.proxy) {
    static constexpr std::string_view usable[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    auto url = parseUrl(*options.proxy);
    if (!url) return transferError("builder error: invalid proxy URL: " + url.error());
    if (std::find(std::begin(usable), std::end(usable), url->scheme) == std::end(usable))
      return transferError("builder error: unsupported proxy scheme `" + url->scheme + "`");
    options.proxy = url->text;
  }
  HttpClient client(std::move(options));
  if (!client.options_.extraCaPem.empty()) {
    client.caBundle_ = systemCaBundle();
    client.caBundle_ += '\n';
    client.caBundle_ += client.options_.extraCaPem;
  }
  return client;
}

UpdateResult<void> HttpClient::get(const std::string& url, const HeaderMap& headers, const HeadHandler& onHead,
                                   const ChunkHandler& onChunk) const {
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return transferError("builder error: the HTTP client could not be created");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  for (const auto& [name, value] : headers.entries()) {
    if (name.empty() || name.find(':') != std::string::npos || !validHeaderPart(name) || !validHeaderPart(value))
      return transferError("builder error: invalid HTTP header");
    // "Name:" would remove a header in libcurl; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (!next) return transferError("builder error: out of memory");
    (void)headerList.release();
    headerList.reset(next);
  }

  Transfer transfer;
  transfer.curl = c;
  transfer.onHead = &onHead;
  transfer.onChunk = &onChunk;
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger pieces for big packages
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // From https, a redirect may lead only to https, unless insecure transport is allowed.
  const bool secureStart = startsWithNoCase(url, "https://");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   secureStart && !options_.allowInsecureRedirects ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options_.acceptInvalidCerts ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, options_.acceptInvalidHostnames ? 0L : 2L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, options_.acceptInvalidCerts ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, options_.acceptInvalidHostnames ? 0L : 2L);
  if (!caBundle_.empty()) {
    curl_blob blob{const_cast<char*>(caBundle_.data()), caBundle_.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  }
  if (options_.timeout && options_.timeout->count() < longestTimeoutMs) {
    // libcurl reads 0 as "no limit"; a zero time-out still has to expire.
    const long ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(options_.timeout->count(), 1));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  }
  if (options_.proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, options_.proxy->c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");  // an explicit proxy takes every request
  }
  // Without a proxy option libcurl takes https_proxy, HTTPS_PROXY, http_proxy,
  // all_proxy, ALL_PROXY and no_proxy/NO_PROXY from the environment.
  const std::optional<std::string> upperHttpProxy = options_.proxy ? std::nullopt : upperCaseHttpProxyFor(url);
  if (upperHttpProxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, upperHttpProxy->c_str());
    if (const char* hosts = noProxyHosts()) curl_easy_setopt(c, CURLOPT_NOPROXY, hosts);
  }
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no response
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(c);
  if (transfer.thrown) {
    curl.reset();
    std::rethrow_exception(transfer.thrown);
  }
  if (transfer.stopped) return {};
  if (rc != CURLE_OK) {
    std::string text = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));
    return transferError("error sending request for url (" + url + "): " + text);
  }
  // A response without body bytes and without a head seen as final.
  if (!transfer.headDelivered) transfer.deliverHead(transfer.reportedStatus());
  return {};
}

}  // namespace plyx::update
