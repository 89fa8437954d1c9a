#pragma once
// Canonical forms of URL components for the fixed text of URL patterns, and
// compiling one component's pattern string.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/bounded_regex.hpp"
#include "bridge/access/url_pattern_parts.hpp"

namespace plyx::bridge::urlpattern {

// The default port of a special scheme ("https" -> "443"); nothing for other schemes.
std::optional<std::string_view> defaultPort(std::string_view scheme);
bool isSpecialScheme(std::string_view scheme);

Result<std::string> canonicalizeProtocol(std::string_view value);
Result<std::string> canonicalizeUserinfo(std::string_view value);
Result<std::string> canonicalizeHostname(std::string_view value);
Result<std::string> canonicalizeIpv6Hostname(std::string_view value);
Result<std::string> canonicalizePort(std::string_view value);
Result<std::string> canonicalizePathname(std::string_view value);
Result<std::string> canonicalizeOpaquePathname(std::string_view value);
Result<std::string> canonicalizeSearch(std::string_view value);
Result<std::string> canonicalizeHash(std::string_view value);

struct CompiledComponent {
  std::string source;
  BoundedRegex regex;
  std::vector<std::string> names;
};

Result<CompiledComponent> compileComponent(std::string_view pattern, const EncodingCallback& encode,
                                           const Options& options);

// Whether a compiled protocol component matches one of the special schemes.
bool matchesSpecialScheme(const CompiledComponent& protocol);

}  // namespace plyx::bridge::urlpattern
