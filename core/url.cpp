/*
 * Lets libcurl parse the text, then copies the parts into a plain Url that outlives the handle.
 * Scheme and host are lower-cased and default ports filled in here, so origins can be compared by
 * simple equality.
 */
#include "core/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace plyx {
namespace {

// Strings handed out by libcurl must be released with its own function.
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

// An absent part and a failed read both give nullopt; callers choose the fallback.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

std::string lower(std::string text) {
  // The unsigned parameter matters: tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return fail("out of memory");
  // The view need not end in a NUL, but libcurl expects a C string.
  const std::string owned(text);
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  Url url;
  url.scheme = lower(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  url.host = lower(part(handle.get(), CURLUPART_HOST).value_or(""));
  if (const auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec == std::errc{} && end == port->data() + port->size() && value <= 65535) url.port = static_cast<std::uint16_t>(value);
  }
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  url.query = part(handle.get(), CURLUPART_QUERY).value_or("");
  url.text = part(handle.get(), CURLUPART_URL).value_or(owned);
  return url;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  if (port && !defaultPort) out += ":" + std::to_string(*port);
  return out;
}

// Two absent ports compare equal.
bool Url::sameOrigin(const Url& other) const {
  return scheme == other.scheme && host == other.host && port == other.port;
}

}  // namespace plyx
