/*
 * Fills in an update endpoint's template variables and returns the address as parseUrl() spells
 * it. expandEndpoint() encodes the version first, replaces each placeholder in both spellings and
 * parses last, so a value that breaks the address is reported as an error.
 */
#include "update/http/endpoint_template.hpp"

#include "update/http/url.hpp"

namespace plyx::update {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value containing its own placeholder cannot
  // loop forever.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

std::string encodeVersionForUrl(const SemVer& version) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version.toString()) {
    // Unsigned, so bytes above 0x7F do not compare as negative. For "+", 0x2B, the halves 2 and 11
    // give %2B.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

UpdateResult<std::string> expandEndpoint(std::string_view endpoint, const EndpointVariables& variables) {
  const std::string version = encodeVersionForUrl(variables.currentVersion);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", variables.target},
      {"arch", variables.arch},
      {"bundle_type", variables.bundleType},
  };
  std::string text(endpoint);
  // Braces in a path are serialised percent-encoded, braces in a query as they
  // are, so the encoded spellings go first and the raw ones after.
  for (const auto& [name, value] : values)
    replaceAll(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replaceAll(text, "{{" + std::string(name) + "}}", value);
  auto url = parseUrl(text);
  if (!url) return updateFailure(UpdateErrorKind::UrlSyntax, url.error());
  return std::move(url->text);
}

}  // namespace plyx::update
