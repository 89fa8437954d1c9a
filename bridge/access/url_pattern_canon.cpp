/*
 * Holds the per-component rules that bring pattern text into the form a parsed URL has, and builds
 * a component's regular expression. compileComponent passes one of the canonicalize functions to
 * the pattern parser as a callback, then generates the expression and compiles it. Protocol,
 * hostname and port functions reject bad text with an error, while the percent-encoding ones
 * accept any input. The scheme table at the top serves both the default-port lookup and the test
 * for special schemes.
 */
#include "bridge/access/url_pattern_canon.hpp"

#include <array>
#include <charconv>

namespace plyx::bridge::urlpattern {
namespace {

struct SchemePort {
  std::string_view scheme;
  std::optional<std::string_view> port;
};
// file is special but has no default port, so defaultPort gives no value for it, just as for an
// unknown scheme; use isSpecialScheme to tell them apart.
constexpr std::array<SchemePort, 6> specialSchemes{{
    {"ftp", "21"}, {"file", std::nullopt}, {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"},
}};

// Percent-encode sets of the URL standard, beyond C0 controls and non-ASCII.
constexpr std::string_view userinfoSet = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view pathSet = " \"#<>?`{}";
constexpr std::string_view querySet = " \"#<>'";
constexpr std::string_view fragmentSet = " \"<>`";
// The explicit length is needed because the list starts with a NUL; built from the bare literal,
// the view would be empty.
constexpr std::string_view forbiddenHost = std::string_view("\0\t\n\r #/:<>?@[\\]^|%", 18);

std::string percentEncode(std::string_view value, std::string_view set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    // Without the unsigned conversion, bytes above 0x7F could be negative and index outside the
    // hex table. The UTF-8 bytes C3 A9 come out as %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    // '%' is in none of the sets passed here, so text already encoded, such as %20, is not encoded
    // twice.
    if (c < 0x20 || c > 0x7E || set.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string lowerAscii(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string_view> defaultPort(std::string_view scheme) {
  for (const auto& special : specialSchemes)
    if (special.scheme == scheme) return special.port;
  return std::nullopt;
}

bool isSpecialScheme(std::string_view scheme) {
  for (const auto& special : specialSchemes)
    if (special.scheme == scheme) return true;
  return false;
}

Result<std::string> canonicalizeProtocol(std::string_view value) {
  if (value.empty()) return std::string();
  // The first character must be a letter: "svn+ssh" passes and "1a" fails.
  const auto valid = [](char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
  };
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!valid(value[i], i == 0)) return fail("Invalid URL pattern: invalid protocol " + std::string(value));
  return lowerAscii(value);
}

Result<std::string> canonicalizeUserinfo(std::string_view value) { return percentEncode(value, userinfoSet); }

Result<std::string> canonicalizeHostname(std::string_view value) {
  if (value.find_first_of(forbiddenHost) != std::string_view::npos)
    return fail("Invalid URL pattern: invalid hostname " + std::string(value));
  return lowerAscii(value);
}

// Colons and brackets, which canonicalizeHostname refuses, are allowed here along with hex digits
// and dots.
Result<std::string> canonicalizeIpv6Hostname(std::string_view value) {
  for (char c : value) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '[' ||
                    c == ']' || c == ':' || c == '.';
    if (!ok) return fail("Invalid URL pattern: invalid IPv6 hostname " + std::string(value));
  }
  return lowerAscii(value);
}

Result<std::string> canonicalizePort(std::string_view value) {
  if (value.empty()) return std::string();
  unsigned port = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole text must be one number in range: "80a" stops early and "70000" is too large. A
  // number beyond unsigned is reported through `error`.
  if (error != std::errc() || end != value.data() + value.size() || port > 65535)
    return fail("Invalid URL pattern: invalid port " + std::string(value));
  // Writing the number back drops leading zeros, so "0080" becomes "80".
  return std::to_string(port);
}

Result<std::string> canonicalizePathname(std::string_view value) { return percentEncode(value, pathSet); }
Result<std::string> canonicalizeOpaquePathname(std::string_view value) { return percentEncode(value, ""); }
Result<std::string> canonicalizeSearch(std::string_view value) { return percentEncode(value, querySet); }
Result<std::string> canonicalizeHash(std::string_view value) { return percentEncode(value, fragmentSet); }

Result<CompiledComponent> compileComponent(std::string_view pattern, const EncodingCallback& encode,
                                           const Options& options) {
  auto parts = parsePatternString(pattern, options, encode);
  if (!parts) return std::unexpected(parts.error());
  auto generated = generateRegexp(*parts, options);
  // The source is compiled before it is moved into the result below; the order matters.
  auto regex = BoundedRegex::compile(generated.source, options.ignoreCase);
  if (!regex) return fail("Invalid URL pattern: " + regex.error().message);
  return CompiledComponent{std::move(generated.source), std::move(*regex), std::move(generated.names)};
}

// Tries the compiled protocol on each special scheme name, so a pattern like "http{s}?" counts as
// well as a plain name. A match that ends in an error counts as no match.
bool matchesSpecialScheme(const CompiledComponent& protocol) {
  for (const auto& special : specialSchemes) {
    auto matched = protocol.regex.match(special.scheme);
    if (matched && *matched) return true;
  }
  return false;
}

}  // namespace plyx::bridge::urlpattern
