/*
 * Checks how the updater's JSON settings become an UpdateSettings, or an UpdateError that says why
 * not. Both tests go through one helper that parses the text and hands the JSON to fromJson. The
 * first covers accepted input: defaults, the two spellings of the option names, and values kept as
 * written. The second is a table of refused inputs, each compared with its exact error kind and
 * message, so a change of wording in the reader shows up here.
 */
#include "update/update_settings.hpp"

#include <gtest/gtest.h>

namespace plyx::update {
namespace {

using json = nlohmann::json;

// json::parse throws on malformed text, so the inputs must be well-formed JSON; the result carries
// only what fromJson itself refuses.
UpdateResult<UpdateSettings> readSettings(std::string_view text) { return UpdateSettings::fromJson(json::parse(text)); }

TEST(UpdateSettings, DefaultsAndSpellings) {
  // Only the public key is given: it alone is required, and the rest falls back to no endpoints,
  // no Windows section and every dangerous option off.
  auto minimal = readSettings(R"({"pubkey":"a2V5"})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_TRUE(minimal->endpoints.empty());
  EXPECT_EQ(minimal->pubkey, "a2V5");
  EXPECT_FALSE(minimal->windows);
  EXPECT_FALSE(minimal->dangerousInsecureTransportProtocol);
  EXPECT_FALSE(minimal->dangerousAcceptInvalidCerts);
  EXPECT_FALSE(minimal->dangerousAcceptInvalidHostnames);

  // The same settings in camelCase and in kebab-case must read alike. The plain http endpoint is
  // accepted here because the insecure transport option is on; without it the Failures table
  // expects InsecureEndpoint.
  for (std::string_view text :
       {R"({"pubkey":"k","dangerousInsecureTransportProtocol":true,"dangerousAcceptInvalidCerts":true,
            "dangerousAcceptInvalidHostnames":true,"endpoints":["http://h/x"]})",
        R"({"pubkey":"k","dangerous-insecure-transport-protocol":true,"dangerous-accept-invalid-certs":true,
            "dangerous-accept-invalid-hostnames":true,"endpoints":["http://h/x"]})"}) {
    auto settings = readSettings(text);
    ASSERT_TRUE(settings) << text << ": " << settings.error().message;
    EXPECT_TRUE(settings->dangerousInsecureTransportProtocol);
    EXPECT_TRUE(settings->dangerousAcceptInvalidCerts);
    EXPECT_TRUE(settings->dangerousAcceptInvalidHostnames);
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"http://h/x"});
  }

  // The {{...}} placeholders must pass the endpoint check and come back unchanged, and the unknown
  // key must not make the read fail.
  auto full = readSettings(R"({"pubkey":"k","endpoints":["https://releases.plyx.app/desktop/latest.json",
                       "https://h/{{target}}/{{arch}}?v={{current_version}}"],
                       "windows":{"installMode":"quiet","installerArgs":["/S"]},"unknown":1})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->endpoints.size(), 2u);
  EXPECT_EQ(full->endpoints[1], "https://h/{{target}}/{{arch}}?v={{current_version}}");
  ASSERT_TRUE(full->windows);
  EXPECT_EQ(full->windows->installMode, "quiet");
  EXPECT_EQ(full->windows->installerArgs, std::vector<std::string>{"/S"});
}

TEST(UpdateSettings, Failures) {
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  // Each row breaks one rule. The ftp address stands second, after a valid one, so checking only
  // the first endpoint would not pass; the duplicate row gives one field in both spellings,
  // reported under the camelCase name.
  const struct {
    std::string_view text;
    UpdateErrorKind kind;
    std::string message;
  } rows[] = {
      {R"({"endpoints":["https://h/x"]})", UpdateErrorKind::ManifestStructure, "missing field `pubkey`"},
      {R"({"pubkey":"k","endpoints":["http://h/x"]})", UpdateErrorKind::InsecureEndpoint, insecure},
      {R"({"pubkey":"k","endpoints":["https://h/x","ftp://h/y"]})", UpdateErrorKind::InsecureEndpoint, insecure},
      {R"({"pubkey":"k","endpoints":["latest.json"]})", UpdateErrorKind::UrlSyntax, "relative URL without a base"},
      {R"({"pubkey":"k","windows":{"installMode":"loud"}})", UpdateErrorKind::ManifestStructure,
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey":"k","windows":{"installerArgs":"/S"}})", UpdateErrorKind::ManifestStructure,
       "invalid type: string \"/S\", expected a sequence"},
      {R"({"pubkey":"k","windows":true})", UpdateErrorKind::ManifestStructure,
       "invalid type: boolean `true`, expected struct WindowsConfig"},
      {R"({"pubkey":"k","dangerousAcceptInvalidCerts":"yes"})", UpdateErrorKind::ManifestStructure,
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"pubkey":"k","dangerousAcceptInvalidCerts":true,"dangerous-accept-invalid-certs":true})",
       UpdateErrorKind::ManifestStructure, "duplicate field `dangerousAcceptInvalidCerts`"},
      {R"({"pubkey":7})", UpdateErrorKind::ManifestStructure, "invalid type: integer `7`, expected a string"},
  };
  for (const auto& row : rows) {
    auto settings = readSettings(row.text);
    // Stops at a row that was wrongly accepted, since there is no error to read from it; a wrong
    // kind or message below lets the remaining rows run.
    ASSERT_FALSE(settings) << row.text;
    EXPECT_EQ(settings.error(), (UpdateError{row.kind, row.message})) << row.text;
  }
}

}  // namespace
}  // namespace plyx::update
