/*
 * Follows an endpoint from settings text to the address requested: parsing, filling in the
 * variables, and parsing the result again as a URL. The settings tests show which templates are
 * accepted before expansion and when plain http is allowed. Neighbouring tables cover space
 * handling in URLs, marker texts for bundle kinds, and the wording of failed download statuses.
 */
#include "core/bundle_kind.hpp"
#include "update/download_status.hpp"
#include "update/http/endpoint_template.hpp"
#include "update/update_settings.hpp"
#include "update/http/url.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

EndpointVariables variables(std::string_view version = "0.1.0", std::string target = "darwin",
                            std::string bundleType = "app") {
  // The parsed version is dereferenced unchecked, so callers must pass a valid one.
  return {*SemVer::parse(version), std::move(target), "x86_64", std::move(bundleType)};
}

std::string expanded(std::string_view endpoint, const EndpointVariables& vars = variables()) {
  // Endpoints are kept in their serialised form, as the settings store them.
  auto serialised = parseUrl(endpoint);
  EXPECT_TRUE(serialised) << endpoint;
  // If parsing failed, the failure is already recorded and the raw text is expanded instead, which
  // avoids reading an empty result.
  auto url = expandEndpoint(serialised ? serialised->text : std::string(endpoint), vars);
  // An error becomes text in angle brackets, which cannot equal an expected address and shows its
  // reason in the test output.
  return url ? *url : "<error: " + url.error().message + ">";
}

TEST(EndpointTemplate, ExpandsBothSpellings) {
  // %7B and %7D are the encoded braces, so both spellings must expand alike, even mixed in one
  // address. A variable may occur repeatedly, and an unknown name in the path stays as written.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"https://h/desktop/{{target}}/{{arch}}/{{current_version}}", "https://h/desktop/darwin/x86_64/0.1.0"},
      {"https://h/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://h/desktop/darwin/x86_64/0.1.0"},
      {"https://h/{{target}}/latest.json?v={{current_version}}&k={{bundle_type}}",
       "https://h/darwin/latest.json?v=0.1.0&k=app"},
      {"https://h/{{target}}-{{target}}/%7B%7Barch%7D%7D?a={{arch}}", "https://h/darwin-darwin/x86_64?a=x86_64"},
      {"https://releases.plyx.app/desktop/latest.json", "https://releases.plyx.app/desktop/latest.json"},
      {"https://h/{{unknown}}", "https://h/{{unknown}}"},
  };
  for (const auto& [endpoint, url] : rows) EXPECT_EQ(expanded(endpoint), url) << endpoint;
  // The + before build metadata is encoded as %2B, because many servers read a bare + in a query
  // as a space.
  EXPECT_EQ(expanded("https://h/{{current_version}}?v={{current_version}}", variables("1.2.3+7")),
            "https://h/1.2.3%2B7?v=1.2.3%2B7");
  EXPECT_EQ(expanded("https://h/{{target}}", variables("0.1.0", "linux", "deb")), "https://h/linux");
  EXPECT_EQ(encodeVersionForUrl(*SemVer::parse("1.0.0-rc.1+build.5")), "1.0.0-rc.1%2Bbuild.5");
}

TEST(EndpointTemplate, ResultThatIsNotAUrlIsUrlSyntaxError) {
  // A target override that breaks the host makes an address that is no URL.
  auto url = expandEndpoint("https://{{target}}.example/x", variables("0.1.0", "a b"));
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().kind, UpdateErrorKind::UrlSyntax);
  // This expands to "h/x", which has no scheme.
  auto relative = expandEndpoint("{{target}}/x", variables("0.1.0", "h"));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), (UpdateError{UpdateErrorKind::UrlSyntax, "relative URL without a base"}));
}

// A variable in the host is no URL until expanded: the settings keep the text
// as written (no start-up failure), and the check expands it.
TEST(EndpointTemplate, VariablesInTheHost) {
  const auto read = [](std::string_view endpoint, bool insecure = false) {
    return UpdateSettings::fromJson(nlohmann::json{{"endpoints", {endpoint}},
                                                   {"pubkey", "a2V5"},
                                                   {"dangerousInsecureTransportProtocol", insecure}});
  };
  auto settings = read("https://{{target}}.cdn.example/desktop/{{arch}}/latest.json");
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(expandEndpoint(settings->endpoints[0], variables("0.1.0", "linux")).value_or("<error>"),
            "https://linux.cdn.example/desktop/x86_64/latest.json");
  // A variable is tolerated in the host but not as a port.
  auto port = read("https://cdn.example:{{current_version}}/x");
  EXPECT_FALSE(port) << "a version is no port";
  // Plain http is refused even when the host is still a template; the flag in the next read lifts
  // that.
  auto insecure = read("http://{{target}}.cdn.example/latest.json");
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error().kind, UpdateErrorKind::InsecureEndpoint);
  EXPECT_TRUE(read("http://{{target}}.cdn.example/latest.json", true));
  // An unknown name in the host is refused when the settings are read, unlike one in the path,
  // since no later expansion could make it a valid host.
  EXPECT_FALSE(read("https://{{nothing}}.cdn.example/x"));
}

// A package address with a space, as makers write them: encoded the way a browser's URL parser does.
TEST(Url, SpacesAreEncodedAsABrowserDoes) {
  // Inner spaces become %20 in path and query alike. Blanks and line breaks at the ends are
  // trimmed, and a tab or line break inside is removed, not encoded.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"https://dl.example/Plyx 0.2.0.tar.gz", "https://dl.example/Plyx%200.2.0.tar.gz"},
      {"https://dl.example/a b/c?name=x y", "https://dl.example/a%20b/c?name=x%20y"},
      {"  https://dl.example/p.tar.gz \n", "https://dl.example/p.tar.gz"},
      {"https://dl.example/p\t.tar\n.gz", "https://dl.example/p.tar.gz"},
  };
  for (const auto& [text, serialised] : rows) {
    auto url = parseUrl(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->text, serialised);
  }
  EXPECT_FALSE(parseUrl("https://dl example/p.tar.gz")) << "no space in a host";
}

TEST(BundleKind, MarkerTable) {
  // Marker texts are put together at run time, so the test program holds the
  // full marker text only once: where the packaging step patches it.
  const auto marker = [](std::string_view tail) { return std::string("__SHELL_BUNDLE_TYPE_") + std::string(tail); };
  // Matching is exact: lower case, a missing or extra letter, and VAL in place of VAR each fall
  // back to app. VAR_APP means appimage, not that fallback.
  const std::pair<std::string, std::pair<std::string_view, std::string_view>> rows[] = {
      {marker("VAR_DEB"), {"deb", "deb"}},    {marker("VAR_RPM"), {"rpm", "rpm"}},
      {marker("VAR_APP"), {"appimage", "appimage"}}, {marker("VAR_MSI"), {"msi", "msi"}},
      {marker("VAR_NSS"), {"nsis", "nsis"}},  {marker("VAR_UNK"), {"app", "app"}},
      {marker("VAR_deb"), {"app", "app"}},    {marker("VAR_DE"), {"app", "app"}},
      {marker("VAR_DEBX"), {"app", "app"}},   {marker("VAL_DEB"), {"app", "app"}},
  };
  for (const auto& [text, names] : rows) {
    const BundleKindNames got = bundleKindNames(bundleKindFromMarker(text));
    EXPECT_EQ(got.templateValue, names.first) << text;
    EXPECT_EQ(got.installerName, names.second) << text;
  }
  EXPECT_EQ(currentBundleKind(), BundleKind::App);  // an unpatched executable
}

TEST(DownloadStatusText, ReasonPhrases) {
  EXPECT_EQ(downloadStatusText(404), "`Download request failed with status: 404 Not Found`");
  // 499 has no standard reason phrase, so a fixed text takes its place. The backquotes belong to
  // the message.
  EXPECT_EQ(downloadStatusText(499), "`Download request failed with status: 499 <unknown status code>`");
  EXPECT_EQ(downloadStatusText(500), "`Download request failed with status: 500 Internal Server Error`");
  EXPECT_EQ(downloadStatusText(302), "`Download request failed with status: 302 Found`");
}

}  // namespace
}  // namespace plyx::update
