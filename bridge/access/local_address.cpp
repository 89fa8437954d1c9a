/*
 * Reduces page addresses to scheme, host and port with libcurl and decides from them whether a
 * caller counts as local. The constructor parses the front end's location once; isLocalAddress
 * puts each address through the same originOf, so both sides are compared in one normal form.
 * classify wraps the answer in a CallOrigin, and an address that does not parse comes out as
 * remote.
 */
#include "bridge/access/local_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <memory>

#include "core/url.hpp"

namespace plyx::bridge {
namespace {

constexpr std::string_view fallbackBase = "shell://localhost";

struct SpecialScheme {
  std::string_view scheme;
  std::string_view defaultPort;
};
constexpr std::array<SpecialScheme, 5> specialSchemes{{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"},
}};


std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // curl allocates the text, so it is copied and then released with curl_free.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

void lowerAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// A URL's domain: its host unless that is an IP address.
std::optional<std::string> domainOf(const std::optional<std::string>& host) {
  // curl keeps the brackets of an IPv6 host, so a leading '[' marks one; inet_pton catches the
  // dotted IPv4 form.
  if (!host || host->empty() || host->front() == '[') return std::nullopt;
  in_addr ipv4{};
  if (inet_pton(AF_INET, host->c_str(), &ipv4) == 1) return std::nullopt;
  return host;
}

}  // namespace

std::optional<LocalAddressClassifier::Origin> LocalAddressClassifier::originOf(std::string_view address) {
  // c_str() ends at a NUL, so without this only the text before it would be judged.
  if (address.find('\0') != std::string_view::npos) return std::nullopt;
  CurlUrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string text(address);
  // The flag lets curl accept schemes it cannot transfer, such as shell.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;

  Origin origin{.scheme = part(url.get(), CURLUPART_SCHEME).value_or(""),
                .host = part(url.get(), CURLUPART_HOST),
                .port = part(url.get(), CURLUPART_PORT)};
  lowerAscii(origin.scheme);
  if (origin.host) lowerAscii(*origin.host);
  for (const auto& special : specialSchemes)
    if (origin.scheme == special.scheme && origin.port == special.defaultPort) origin.port.reset();
  return origin;
}

LocalAddressClassifier::LocalAddressClassifier(std::string_view frontEnd, SchemeRegistered schemeRegistered)
    : base_(originOf(frontEnd)), schemeRegistered_(std::move(schemeRegistered)) {
  if (!base_) base_ = originOf(fallbackBase);
}

bool LocalAddressClassifier::isLocalAddress(std::string_view address) const {
  const auto origin = originOf(address);
  if (!origin) return false;
  // This rule ignores the port, while the next one compares it.
  if (origin->scheme == "shell" && domainOf(origin->host) == std::optional<std::string>("localhost")) return true;
  if (base_ && *origin == *base_) return true;
  return schemeRegistered_ && schemeRegistered_(origin->scheme);
}

CallOrigin LocalAddressClassifier::classify(std::string_view address) const {
  return isLocalAddress(address) ? CallOrigin::local() : CallOrigin::remote(std::string(address));
}

}  // namespace plyx::bridge
