#include "update/http/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace plyx::update {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// "scheme://": addresses of hosts, the only kind the updater deals in;
// anything else ("latest.json", "proxy.test:3128") is taken as relative.
bool hasScheme(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return text.substr(i + 1).starts_with("//");
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string partOf(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
}

// What a browser's URL parser does before parsing: leading and trailing
// spaces and control characters go, tabs and line breaks anywhere go, and a
// space inside is written %20 (libcurl refuses a raw space).
std::string browserCleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::expected<ParsedUrl, std::string> parseUrl(std::string_view raw) {
  const std::string cleaned = browserCleaned(raw);
  const std::string_view text = cleaned;
  if (!hasScheme(text)) return std::unexpected(std::string("relative URL without a base"));
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(std::string("out of memory"));
  const std::string owned(text);
  if (owned.find('\0') != std::string::npos) return std::unexpected(std::string("invalid URL character"));
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  ParsedUrl parsed{partOf(url.get(), CURLUPART_URL), partOf(url.get(), CURLUPART_SCHEME)};
  for (char& c : parsed.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return parsed;
}

}  // namespace plyx::update
