#pragma once
// Absolute URLs, parsed with libcurl's URL API.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace plyx {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  std::optional<std::uint16_t> port;  // the port written or the scheme's default; none if neither
  std::string path;
  std::string query;   // without '?'
  std::string text;    // the normalised whole

  // scheme://host[:port] with the default port left out, as browsers write origins.
  std::string origin() const;
  // Same scheme, host and port.
  bool sameOrigin(const Url& other) const;
};

// A libcurl URL handle, released with it.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Parses an absolute URL of any scheme; the error is the parser's text.
Result<Url> parseUrl(std::string_view text);

}  // namespace plyx
