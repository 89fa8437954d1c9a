/*
 * Takes update manifests from JSON text to the package chosen for a platform. Reading yields a
 * release whose packages are either one reference or a map by platform key; the version rule then
 * says whether it is due, and the key lookup picks an entry. Error messages are compared word for
 * word, so a change of wording shows up here.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using json = nlohmann::json;

// json::parse throws on malformed text, so inputs must be valid JSON; the errors tested here
// concern structure.
UpdateResult<Release> read(std::string_view text) { return readManifest(json::parse(text)); }

std::string errorOf(std::string_view text) {
  auto release = read(text);
  // An accepted manifest gives a text that matches no expected error, so wrong acceptance fails
  // the comparison.
  if (release) return "<read>";
  EXPECT_EQ(release.error().kind, UpdateErrorKind::ManifestStructure) << text;
  return release.error().message;
}

constexpr std::string_view entry = R"({"url":"https://dl.example/p.tar.gz","signature":"c2ln"})";

std::string staticManifest(std::string_view platforms) {
  return R"({"version":"1.2.0","platforms":{)" + std::string(platforms) + "}}";
}

TEST(ManifestRead, VersionSpellings) {
  // Leading lower-case v characters are dropped, and "name" may stand in for "version". When the
  // same key occurs twice, the JSON parser keeps the last value, hence 2.0.0.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {R"({"version":"1.2.0","url":"https://h/p","signature":"s"})", "1.2.0"},
      {R"({"version":"v1.2.0","url":"https://h/p","signature":"s"})", "1.2.0"},
      {R"({"version":"vv1.2.0","url":"https://h/p","signature":"s"})", "1.2.0"},
      {R"({"name":"v1.2.0-rc.1+b7","url":"https://h/p","signature":"s"})", "1.2.0-rc.1+b7"},
      {R"({"version":"0.0.1","version":"2.0.0","url":"https://h/p","signature":"s"})", "2.0.0"},
  };
  for (const auto& [text, version] : rows) {
    auto release = read(text);
    ASSERT_TRUE(release) << text << ": " << release.error().message;
    EXPECT_EQ(release->version.toString(), version);
  }
  // A capital V is not stripped. The expected message comes from the version parser itself, which
  // shows that its error is passed on.
  EXPECT_EQ(errorOf(R"({"version":"V1.2.0","url":"https://h/p","signature":"s"})"),
            SemVer::parse("V1.2.0").error());
  // The two spellings fill one field, so using both is a duplicate even when the values agree.
  EXPECT_EQ(errorOf(R"({"version":"1.2.0","name":"1.2.0","url":"https://h/p","signature":"s"})"),
            "duplicate field `version`");
  EXPECT_EQ(errorOf(R"({"url":"https://h/p","signature":"s"})"), "missing field `version`");
  EXPECT_EQ(errorOf(R"({"version":5,"url":"https://h/p","signature":"s"})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(errorOf(R"(["1.2.0"])"), "invalid type: sequence, expected struct RemoteRelease");
}

TEST(ManifestRead, OptionalFieldsAndNull) {
  auto full = read(R"({"version":"1.0.0","notes":"fixes","pub_date":"2024-05-01T10:00:00Z",
                       "url":"https://h/p","signature":"s"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->notes, "fixes");
  ASSERT_TRUE(full->pubDate);
  // 19844 days of 86400 seconds up to 1 May 2024, plus 36000 seconds for ten hours.
  EXPECT_EQ(full->pubDate->unixSeconds(), 1714557600);

  // Null counts as absent for these fields. A null "platforms" therefore leaves the release in its
  // single-package form.
  for (std::string_view text : {R"({"version":"1.0.0","notes":null,"pub_date":null,"platforms":null,
                                   "url":"https://h/p","signature":"s"})",
                                R"({"version":"1.0.0","url":"https://h/p","signature":"s"})"}) {
    auto release = read(text);
    ASSERT_TRUE(release) << text;
    EXPECT_FALSE(release->notes);
    EXPECT_FALSE(release->pubDate);
    EXPECT_FALSE(release->isStatic());
  }
  const std::string dateError = errorOf(R"({"version":"1.0.0","pub_date":"yesterday","url":"https://h/p","signature":"s"})");
  EXPECT_EQ(dateError, "invalid value for `pub_date`: " + parseRfc3339("yesterday").error());
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","notes":3,"url":"https://h/p","signature":"s"})"),
            "invalid type: integer `3`, expected a string");
}

TEST(ManifestRead, DynamicFormNeedsUrlThenSignature) {
  auto release = read(R"({"version":"1.0.0","url":"https://h/p.tar.gz","signature":"abc","other":1})");
  ASSERT_TRUE(release);
  EXPECT_EQ(std::get<PackageRef>(release->packages), (PackageRef{"https://h/p.tar.gz", "abc"}));
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","url":"https://h/p"})"),
            "the `signature` field was not set on the updater response");
  // Here a null url counts as missing, and url is checked before signature, as the next case with
  // neither field shows.
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","url":null,"signature":"s"})"),
            "the `url` field was not set on the updater response");
  EXPECT_EQ(errorOf(R"({"version":"1.0.0"})"), "the `url` field was not set on the updater response");
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","url":"p.tar.gz","signature":"s"})"), "relative URL without a base");
  // Without "://" a host and port are reported as relative, although the part before the colon
  // could be read as a scheme.
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","url":"dl.example:443/p","signature":"s"})"), "relative URL without a base");
}

TEST(ManifestRead, StaticFormReadsEveryEntry) {
  // Once "platforms" is present, the top-level url plays no part and no top-level signature is
  // required.
  auto release = read(R"({"version":"1.0.0","url":"https://top/ignored","platforms":{"darwin-x86_64":)" +
                      std::string(entry) + "}}");
  ASSERT_TRUE(release);
  ASSERT_TRUE(release->isStatic());
  const auto& platforms = std::get<0>(release->packages);
  ASSERT_EQ(platforms.size(), 1u);
  EXPECT_EQ(platforms.at("darwin-x86_64").url, "https://dl.example/p.tar.gz");

  // Another system's incomplete entry fails the whole manifest.
  EXPECT_EQ(errorOf(staticManifest(R"("darwin-x86_64":)" + std::string(entry) +
                                   R"(,"windows-x86_64":{"url":"https://h/w.msi"})")),
            "missing field `signature`");
  EXPECT_EQ(errorOf(staticManifest(R"("linux-x86_64":{"signature":"s"})")), "missing field `url`");
  // Inside a platform entry null is a type error, stricter than in the single-package form.
  EXPECT_EQ(errorOf(staticManifest(R"("linux-x86_64":{"url":"https://h/p","signature":null})")),
            "invalid type: null, expected a string");
  EXPECT_EQ(errorOf(R"({"version":"1.0.0","platforms":[]})"), "invalid type: sequence, expected a map");
}

TEST(VersionOrder, IsUpdateForRunningVersion) {
  const SemVer running = *SemVer::parse("0.1.0");
  // A pre-release sorts below its own release, so 0.1.0-rc.1 is not due, yet 0.1.1-beta.1 still
  // beats 0.1.0. Build metadata counts too: 0.1.0+2 is due over 0.1.0, although plain SemVer
  // precedence ignores it.
  const std::pair<std::string_view, bool> rows[] = {
      {"0.1.0", false}, {"0.1.1", true}, {"0.1.1-beta.1", true}, {"0.0.9", false}, {"0.1.0+2", true},
      {"0.1.0-rc.1", false}, {"1.0.0", true},
  };
  for (const auto& [version, due] : rows) {
    Release release{*SemVer::parse(version), {}, {}, PackageRef{}};
    EXPECT_EQ(isUpdate(running, release), due) << version;
  }
  Release lower{*SemVer::parse("0.0.9"), {}, {}, PackageRef{}};
  // A custom rule replaces the default order. This one accepts a different version, so even the
  // lower 0.0.9 is due.
  const VersionRule differs = [](const SemVer& a, const Release& r) { return !(a == r.version); };
  EXPECT_TRUE(isUpdate(running, lower, differs));
}

TEST(PlatformKeys, InstallerKeyThenPlainKeyOrOverride) {
  // The more specific key with the installer name comes first, so it wins when a manifest has
  // both.
  EXPECT_EQ(platformKeys("darwin", "x86_64", "app", std::nullopt),
            (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(platformKeys("linux", "x86_64", "deb", std::nullopt),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  // An override stands alone, with no fallback to the regular keys.
  EXPECT_EQ(platformKeys("darwin", "x86_64", "app", std::string("beta-channel")),
            (std::vector<std::string>{"beta-channel"}));
}

TEST(ChoosePackage, StaticAndDynamicForms) {
  // Builds a manifest in which the url and signature of each entry contain its key, so a result
  // reveals which entry was chosen.
  const auto withEntries = [](std::initializer_list<std::string_view> keys) {
    std::string platforms;
    for (auto key : keys)
      platforms += (platforms.empty() ? "\"" : ",\"") + std::string(key) +
                   R"(":{"url":"https://h/)" + std::string(key) + R"(","signature":"sig-)" + std::string(key) + "\"}";
    // The result is dereferenced unchecked, so the keys must produce a readable manifest.
    return *read(staticManifest(platforms));
  };
  const std::optional<std::string> none;

  auto both = choosePackage(withEntries({"darwin-x86_64-app", "darwin-x86_64"}), "darwin", "x86_64", "app", none);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (PackageRef{"https://h/darwin-x86_64-app", "sig-darwin-x86_64-app"}));
  auto plain = choosePackage(withEntries({"darwin-x86_64"}), "darwin", "x86_64", "app", none);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url, "https://h/darwin-x86_64");
  // Keys are exact and case-sensitive.
  auto missing = choosePackage(withEntries({"darwin-aarch64", "Darwin-x86_64"}), "darwin", "x86_64", "app", none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (UpdateError{UpdateErrorKind::NoPlatformKeyFound,
                         "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in "
                         "the response `platforms` object"}));

  auto overridden = choosePackage(withEntries({"darwin-x86_64", "custom"}), "darwin", "x86_64", "app",
                                  std::string("custom"));
  ASSERT_TRUE(overridden);
  EXPECT_EQ(overridden->url, "https://h/custom");
  auto overrideMissing = choosePackage(withEntries({"darwin-x86_64"}), "darwin", "x86_64", "app",
                                       std::string("custom"));
  ASSERT_FALSE(overrideMissing);
  // A missing override has its own kind and names one platform, whereas the regular lookup above
  // lists the keys it tried.
  EXPECT_EQ(overrideMissing.error(),
            (UpdateError{UpdateErrorKind::PlatformMissing,
                         "the platform `custom` was not found in the response `platforms` object"}));

  auto dynamic = *read(R"({"version":"1.0.0","url":"https://h/any","signature":"s"})");
  // With a single package there is nothing to look up, so an override that names no entry does no
  // harm.
  for (const auto& override : {none, std::optional<std::string>("custom")}) {
    auto chosen = choosePackage(dynamic, "darwin", "x86_64", "app", override);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (PackageRef{"https://h/any", "s"}));
  }
}

}  // namespace
}  // namespace plyx::update
