/*
 * Compiles a URL pattern into eight regular expressions, one per URL component, and runs them
 * against parsed URLs. The string form of create parses its text into a UrlPatternInit and hands
 * over to the other create, which fills gaps through processInit and compiles each component with
 * its own encoder and options. exec splits a URL with parseUrl and needs all eight expressions to
 * match; test reduces its result to yes or no. Pattern and URL are normalized alike, for example
 * by dropping default ports, so a change on one side needs its counterpart on the other.
 */
#include "bridge/access/url_pattern.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/url.hpp"
#include "bridge/access/url_pattern_canon.hpp"
#include "bridge/access/url_pattern_string.hpp"

namespace plyx::bridge {
namespace {

using namespace urlpattern;

// The order is shared: parseUrl, fields(), the steps table in create and the fixed indexes in
// UrlPatternResult (hostname 3, pathname 5) all depend on it.
enum Component : std::size_t { protocol, username, password, hostname, port, pathname, search, hash };

// Page addresses of many kilobytes are refused rather than matched: no real
// address the access rules care about is that long.
constexpr std::size_t maxComponentLength = 4096;

using UrlHandle = CurlUrlHandle;

// A component the URL lacks gives no value, which parseUrl turns into an empty string.
std::optional<std::string> urlPart(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lowerAscii(std::string value) {
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return value;
}

// The eight components of a URL, resolved against a base when given.
std::optional<std::array<std::string, 8>> parseUrl(std::string_view text, std::optional<std::string_view> base) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (base) {
    if (base->find('\0') != std::string_view::npos) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(*base).c_str(), flags) != CURLUE_OK) return std::nullopt;
  }
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK) return std::nullopt;

  std::array<std::string, 8> parts;
  parts[protocol] = lowerAscii(urlPart(url.get(), CURLUPART_SCHEME).value_or(""));
  parts[username] = urlPart(url.get(), CURLUPART_USER).value_or("");
  parts[password] = urlPart(url.get(), CURLUPART_PASSWORD).value_or("");
  parts[hostname] = lowerAscii(urlPart(url.get(), CURLUPART_HOST).value_or(""));
  parts[port] = urlPart(url.get(), CURLUPART_PORT).value_or("");
  // For https a written port 443 becomes empty, the same form create gives the pattern. A scheme
  // without a default port yields no value here, which never equals the port text, so its port
  // stays.
  if (defaultPort(parts[protocol]) == std::optional<std::string_view>(parts[port])) parts[port].clear();
  parts[pathname] = urlPart(url.get(), CURLUPART_PATH).value_or("");
  // curl returns the query without its '?' and the fragment without its '#', which is why
  // processInit strips them from patterns too.
  parts[search] = urlPart(url.get(), CURLUPART_QUERY).value_or("");
  parts[hash] = urlPart(url.get(), CURLUPART_FRAGMENT).value_or("");
  return parts;
}

// The pointers lead into `init` and hold only as long as it lives. The base URL is left out
// because it is not a component to compile.
std::array<std::optional<std::string>*, 8> fields(UrlPatternInit& init) {
  return {&init.protocol, &init.username, &init.password, &init.hostname,
          &init.port,     &init.pathname, &init.search,   &init.hash};
}

// Besides a plain slash, an escaped one and one that opens a brace group make a path absolute.
bool absolutePathnamePattern(std::string_view path) {
  return path.starts_with("/") || path.starts_with("\\/") || path.starts_with("{/");
}

// Fills components the init leaves out from its base URL, and strips the
// separators (":" after a protocol, "?" and "#" before search and hash).
Result<UrlPatternInit> processInit(const UrlPatternInit& init) {
  UrlPatternInit result;
  if (init.baseURL) {
    auto base = parseUrl(*init.baseURL, std::nullopt);
    if (!base) return fail("Invalid URL pattern: invalid base URL " + *init.baseURL);
    const auto& b = *base;
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(), o = init.port.has_value(),
               path = init.pathname.has_value(), s = init.search.has_value(), f = init.hash.has_value();
    if (!p) result.protocol = escapePatternString(b[protocol]);
    if (!p && !h) result.hostname = escapePatternString(b[hostname]);
    if (!p && !h && !o) result.port = escapePatternString(b[port]);
    if (!p && !h && !o && !path) result.pathname = escapePatternString(b[pathname]);
    if (!p && !h && !o && !path && !s) result.search = escapePatternString(b[search]);
    if (!p && !h && !o && !path && !s && !f) result.hash = escapePatternString(b[hash]);
  }
  if (init.protocol) {
    std::string value = *init.protocol;
    if (value.ends_with(':')) value.pop_back();
    result.protocol = value;
  }
  if (init.username) result.username = init.username;
  if (init.password) result.password = init.password;
  if (init.hostname) result.hostname = init.hostname;
  if (init.port) result.port = init.port;
  if (init.pathname) {
    std::string value = *init.pathname;
    // A relative path replaces the last segment of the base path: with /a/b as base, c becomes
    // /a/c.
    if (init.baseURL && !absolutePathnamePattern(value)) {
      const std::string basePath = escapePatternString(parseUrl(*init.baseURL, std::nullopt)->at(pathname));
      if (const auto slash = basePath.rfind('/'); slash != std::string::npos)
        value = basePath.substr(0, slash + 1) + value;
    }
    result.pathname = value;
  }
  if (init.search) result.search = init.search->starts_with('?') ? init.search->substr(1) : *init.search;
  if (init.hash) result.hash = init.hash->starts_with('#') ? init.hash->substr(1) : *init.hash;
  return result;
}

// Picks the IPv6 encoder for a literal address, also when its bracket is escaped or opens a brace
// group; the ordinary host encoder refuses brackets.
bool ipv6HostnamePattern(std::string_view hostname) {
  return hostname.size() >= 2 &&
         (hostname.starts_with('[') || hostname.starts_with("{[") || hostname.starts_with("\\["));
}

}  // namespace

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> baseUrl,
                                      UrlPatternOptions options) {
  auto init = parseConstructorString(pattern);
  if (!init) return std::unexpected(init.error());
  // Only the string form makes this demand; an init without a protocol gets "*" in the other
  // overload.
  if (!baseUrl && !init->protocol) return fail("Invalid URL pattern: a relative pattern needs a base URL");
  if (baseUrl) init->baseURL = std::string(*baseUrl);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed = processInit(init);
  if (!processed) return std::unexpected(processed.error());
  // This has to follow processInit, or "*" would hide what the base supplies. Afterwards each of
  // the eight fields holds a value, and the dereferences below rely on that.
  for (auto* field : fields(*processed))
    if (!*field) *field = "*";
  // The lookup compares the protocol's pattern text, so "https" with "443" becomes an empty port,
  // while a protocol such as "http{s}?" keeps its port as written.
  if (auto port = defaultPort(*processed->protocol); port && *port == *processed->port) processed->port = "";

  const Options plain;
  Options caseOptions;
  caseOptions.ignoreCase = options.ignoreCase;
  // Under the URL Pattern standard a named group stops at the delimiter, so :id stays within one
  // host label or one path segment. Hosts need no ignoreCase, since parseUrl and the host encoders
  // lower-case them.
  Options hostOptions{.delimiter = ".", .prefix = ""};
  Options pathOptions{.delimiter = "/", .prefix = "/", .ignoreCase = options.ignoreCase};

  // The protocol is compiled first because its expression decides how the pathname is treated:
  // with slash-separated segments if it can match a special scheme, as opaque text otherwise.
  auto compiledProtocol = compileComponent(*processed->protocol, canonicalizeProtocol, plain);
  if (!compiledProtocol) return std::unexpected(compiledProtocol.error());
  const bool special = matchesSpecialScheme(*compiledProtocol);

  // The members are references into `processed` and the option objects above, so the table must
  // not outlive this call.
  struct Step {
    const std::optional<std::string>& pattern;
    EncodingCallback encode;
    const Options& options;
  };
  const Step steps[] = {
      {processed->username, canonicalizeUserinfo, plain},
      {processed->password, canonicalizeUserinfo, plain},
      {processed->hostname,
       ipv6HostnamePattern(*processed->hostname) ? canonicalizeIpv6Hostname : canonicalizeHostname, hostOptions},
      {processed->port, canonicalizePort, plain},
      {processed->pathname, special ? canonicalizePathname : canonicalizeOpaquePathname,
       special ? pathOptions : caseOptions},
      {processed->search, canonicalizeSearch, caseOptions},
      {processed->hash, canonicalizeHash, caseOptions},
  };

  UrlPattern result;
  result.components_[protocol] = {std::move(compiledProtocol->source), std::move(compiledProtocol->regex),
                                  std::move(compiledProtocol->names)};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    auto compiled = compileComponent(*steps[i].pattern, steps[i].encode, steps[i].options);
    if (!compiled) return std::unexpected(compiled.error());
    // The steps begin at username, component 1, hence the offset; the protocol already fills slot
    // 0.
    result.components_[i + 1] = {std::move(compiled->source), std::move(compiled->regex), std::move(compiled->names)};
  }
  return result;
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view url,
                                                         std::optional<std::string_view> baseUrl) const {
  auto parts = parseUrl(url, baseUrl);
  // An address curl cannot parse is an ordinary non-match, not an error.
  if (!parts) return std::optional<UrlPatternResult>();
  // All lengths are checked before any expression runs, so an overlong component fails even when
  // an earlier one would not have matched. 4096 bytes pass, 4097 fail.
  for (const auto& part : *parts)
    if (part.size() > maxComponentLength) return fail("URL component too long to match a URL pattern");
  UrlPatternResult result;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    auto match = components_[i].regex->match((*parts)[i]);
    if (!match) return fail("URL pattern match failed: " + match.error().message);
    // The first component that does not match ends the work, and groups gathered so far are
    // dropped.
    if (!*match) return std::optional<UrlPatternResult>();
    auto& out = result.components[i];
    out.input = (*parts)[i];
    // Names and captured values pair up by position; the loop stops at the shorter list.
    for (std::size_t g = 0; g < components_[i].names.size() && g < (*match)->size(); ++g)
      out.groups[components_[i].names[g]] = (**match)[g];
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

Result<bool> UrlPattern::test(std::string_view url, std::optional<std::string_view> baseUrl) const {
  auto matched = exec(url, baseUrl);
  if (!matched) return std::unexpected(matched.error());
  return matched->has_value();
}

}  // namespace plyx::bridge
