#pragma once
// URL patterns after the WHATWG URL Pattern standard: a pattern per URL
// component (protocol, username, password, hostname, port, pathname, search,
// hash) with named groups (:id), wildcards (*), regular-expression groups
// ((\d+)), group braces ({...}) and the modifiers ?, * and +.
//
// Matching parses the URL with libcurl's URL API, so URLs curl does not take
// (for example a non-special scheme without "//") never match.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/bounded_regex.hpp"

namespace plyx::bridge {

struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, baseURL;
};

struct UrlPatternOptions {
  bool ignoreCase = false;  // applies to pathname, search and hash
};

struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;  // no value: the group took no part
};

struct UrlPatternResult {
  // In component order: protocol, username, password, hostname, port, pathname, search, hash.
  std::array<UrlPatternComponentResult, 8> components;
  const UrlPatternComponentResult& pathname() const { return components[5]; }
  const UrlPatternComponentResult& hostname() const { return components[3]; }
};

class UrlPattern {
 public:
  // A whole-URL pattern ("https://*.example.com/books/:id"); a relative one needs a base URL.
  static Result<UrlPattern> create(std::string_view pattern, std::optional<std::string_view> baseUrl = std::nullopt,
                                   UrlPatternOptions options = {});
  // Per-component patterns; a component left out matches anything ("*"),
  // unless a base URL supplies it.
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Whether the URL (resolved against the base when given) matches every component.
  // Fails when a component is longer than 4096 bytes or a match would take
  // more than its bound of work; a URL that does not parse is no match.
  Result<bool> test(std::string_view url, std::optional<std::string_view> baseUrl = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(std::string_view url,
                                               std::optional<std::string_view> baseUrl = std::nullopt) const;

  // The compiled ECMAScript expression of a component (0 = protocol ... 7 = hash).
  const std::string& regexpSource(std::size_t component) const { return components_[component].source; }

 private:
  UrlPattern() = default;
  struct Component {
    std::string source;
    std::optional<BoundedRegex> regex;  // always set once created
    std::vector<std::string> names;
  };
  std::array<Component, 8> components_;
};

}  // namespace plyx::bridge
