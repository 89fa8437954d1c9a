/*
 * Reads the updater's JSON settings into an UpdateSettings, stopping at the first error. Small
 * readers each check one shape of value, and fromJson passes their errors on to its caller.
 * Endpoint texts are collected early but parsed last, because whether a scheme other than https is
 * accepted depends on a flag read in between. A wrongly typed value is therefore reported before a
 * malformed URL.
 */
#include "update/update_settings.hpp"

#include "core/try.hpp"
#include "update/json_mapping.hpp"
#include "update/http/url.hpp"

#include <algorithm>
#include <array>

namespace plyx::update {
namespace {

// Each template variable replaced by a value of its kind, for checking the URL around it.
std::string withSampleVariables(const std::string& text) {
  static constexpr std::string_view names[] = {"{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}"};
  std::string out;
  // A variable is taken only where its whole name, braces included, starts:
  // "{{target}}.host/{{arch}}" becomes "x.host/x". Other text in braces is copied unchanged, so
  // parseUrl still judges it.
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = std::string_view(text).substr(at);
    const auto* found = std::find_if(std::begin(names), std::end(names), [&](auto n) { return rest.starts_with(n); });
    if (found != std::end(names)) {
      out += 'x';
      at += found->size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

namespace {

using json = nlohmann::json;

std::unexpected<UpdateError> mappingError(std::string text) {
  return updateFailure(UpdateErrorKind::ManifestStructure, std::move(text));
}

// A flag accepted in camel and kebab case; both at once is a duplicate.
UpdateResult<bool> readFlag(const json& object, const char* camel, const char* kebab) {
  const auto a = object.find(camel);
  const auto b = object.find(kebab);
  // Both spellings together fail even when their values agree, and the error names the camel one.
  if (a != object.end() && b != object.end()) return mappingError(duplicateFieldText(camel));
  const auto it = a != object.end() ? a : b;
  if (it == object.end()) return false;
  // An explicit null fails here too, unlike for endpoints and windows, where null counts as
  // absent.
  if (!it->is_boolean()) return mappingError(invalidTypeText(*it, "a boolean"));
  return it->get<bool>();
}

// One item that is not a string fails the whole list; an empty array gives an empty list.
UpdateResult<std::vector<std::string>> readStrings(const json& value) {
  if (!value.is_array()) return mappingError(invalidTypeText(value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return mappingError(invalidTypeText(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An absent or null key keeps the struct's default, and keys other than the two read here are
// ignored.
UpdateResult<WindowsInstallerSettings> readWindows(const json& value) {
  if (!value.is_object()) return mappingError(invalidTypeText(value, "struct WindowsConfig"));
  WindowsInstallerSettings windows;
  if (const auto it = value.find("installMode"); it != value.end() && !it->is_null()) {
    static constexpr std::array<std::string_view, 3> modes = {"basicUi", "quiet", "passive"};
    if (!it->is_string()) return mappingError(invalidTypeText(*it, "a string"));
    const auto& mode = it->get_ref<const std::string&>();
    // The comparison is case-sensitive, so "Quiet" is an unknown variant.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
      return mappingError("unknown variant `" + mode + "`, expected one of `basicUi`, `quiet`, `passive`");
    windows.installMode = mode;
  }
  if (const auto it = value.find("installerArgs"); it != value.end() && !it->is_null()) {
    windows.installerArgs = PLYX_TRY(readStrings(*it));
  }
  return windows;
}

}  // namespace

UpdateResult<UpdateSettings> UpdateSettings::fromJson(const json& updater) {
  if (!updater.is_object()) return mappingError(invalidTypeText(updater, "struct Config"));
  UpdateSettings settings;

  std::vector<std::string> endpointTexts;
  if (const auto it = updater.find("endpoints"); it != updater.end() && !it->is_null()) {
    endpointTexts = PLYX_TRY(readStrings(*it));
  }

  // The one required key: absence and null both fail, with different texts. The key's content is
  // not decoded here, only its JSON type is checked.
  const auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end()) return mappingError(missingFieldText("pubkey"));
  if (!pubkey->is_string()) return mappingError(invalidTypeText(*pubkey, "a string"));
  settings.pubkey = pubkey->get<std::string>();

  if (const auto it = updater.find("windows"); it != updater.end() && !it->is_null()) {
    settings.windows = PLYX_TRY(readWindows(*it));
  }

  struct FlagKey {
    const char* camel;
    const char* kebab;
    bool UpdateSettings::*field;
  };
  // Member pointers let one loop fill all three flags; a further flag needs a row here and a field
  // in UpdateSettings.
  static constexpr FlagKey flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &UpdateSettings::dangerousInsecureTransportProtocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs", &UpdateSettings::dangerousAcceptInvalidCerts},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &UpdateSettings::dangerousAcceptInvalidHostnames},
  };
  for (const auto& flag : flags) {
    settings.*flag.field = PLYX_TRY(readFlag(updater, flag.camel, flag.kebab));
  }

  for (const auto& text : endpointTexts) {
    auto url = parseUrl(text);
    if (!url && text.find("{{") != std::string::npos) {
      // A template variable where a URL allows no braces (the host, the
      // port): the text is checked with the variables filled in, and kept as
      // written for the check to expand.
      auto filled = parseUrl(withSampleVariables(text));
      // The filled text supplies only the scheme, while the stored text keeps its variables. If
      // the filled text fails as well, url still holds the error for the text as written.
      if (filled) url = ParsedUrl{text, filled->scheme};
    }
    if (!url) return updateFailure(UpdateErrorKind::UrlSyntax, url.error());
    // One insecure endpoint rejects the settings as a whole, even when the others use https.
    if (!settings.dangerousInsecureTransportProtocol && url->scheme != "https")
      return updateFailure(UpdateErrorKind::InsecureEndpoint,
                           "The configured updater endpoint must use a secure protocol like `https`.");
    settings.endpoints.push_back(std::move(url->text));
  }
  return settings;
}

}  // namespace plyx::update
