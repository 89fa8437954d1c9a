/*
 * Checks the settings assembled from a few constants and the thread they are built on.
 * buildAppSettings validates the constants and either returns the full record or an error, and the
 * tests compare that record with fixed product values and with the URLs passed in.
 * runOnSettingsThread is tested by having the work measure its own thread and store the findings
 * in locals that are read after the call.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.hpp"
#include "app/settings_thread.hpp"

namespace plyx {
namespace {

// The three constants are the application URL, the update endpoint and the public key; the tests
// below look for them in their final places.
AppSettings testSettings() {
  auto settings = buildAppSettings(
      SettingsConstants{"https://app.test:8443/", "https://updates.test/desktop/latest.json", "cHVia2V5"});
  EXPECT_TRUE(settings) << settings.error().message;
  return std::move(*settings);
}

TEST(AppSettings, IdentityPackageAndBundle) {
  const auto settings = testSettings();
  EXPECT_EQ(settings.productName, "Plyx");
  EXPECT_EQ(settings.identifier, "com.plyxapp.desktop");
  // Optional settings that were not given stay unset rather than becoming empty strings.
  EXPECT_FALSE(settings.mainBinaryName);
  EXPECT_EQ(settings.package.name, "Plyx");
  EXPECT_EQ(settings.package.version.toString(), "0.1.0");
  EXPECT_EQ(settings.package.description, "Plyx desktop shell");
  EXPECT_EQ(settings.package.packageName, "plyx-desktop");
  EXPECT_EQ(settings.build.devUrl, "https://app.test:8443/");
  EXPECT_EQ(settings.build.frontendDist, "https://app.test:8443/");
  EXPECT_EQ(settings.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.icns",
                                                             "icons/icon.ico"}));
  EXPECT_FALSE(settings.bundle.copyright);
  EXPECT_FALSE(settings.bundle.publisher);
  EXPECT_FALSE(settings.security.contentSecurityPolicy);
  EXPECT_FALSE(settings.security.assetProtocolEnabled);
  EXPECT_TRUE(settings.security.assetProtocolScope.empty());
  EXPECT_EQ(settings.defaultWindowIcon.width, 32u);
  // 32 * 32 pixels at four bytes each make 4096, so the icon is held decoded and not as a PNG.
  EXPECT_EQ(settings.defaultWindowIcon.pixels.size(), 4096u);
}

TEST(AppSettings, OneWindowRecordAndTheUpdaterEntry) {
  const auto settings = testSettings();
  ASSERT_EQ(settings.windows.size(), 1u);
  // The window record comes from the same function the shell uses, so this checks that the URL was
  // passed on, not the record's other values.
  EXPECT_EQ(settings.windows[0], mainWindowRecord("https://app.test:8443/"));
  EXPECT_EQ(settings.plugins, nlohmann::json::parse(R"({"updater": {
      "endpoints": ["https://updates.test/desktop/latest.json"], "pubkey": "cHVia2V5",
      "windows": {"installMode": "passive"}}})"));
}

TEST(AppSettings, ConstantsThatDoNotParseFail) {
  // The last row is the one that sets the fourth constant. Its expected text is empty, which
  // matches the start of any message, so that row checks just that building fails.
  const std::pair<SettingsConstants, std::string> rows[] = {
      {{"not a url", "https://u.test/desktop/latest.json", "k"}, "invalid application URL"},
      {{"http://app.test/", "https://u.test/desktop/latest.json", "k"}, "the application URL must use https"},
      {{"https://app.test/", "https://u.test/desktop/latest.json", "k", "0.1"}, ""},
  };
  for (const auto& [constants, text] : rows) {
    const auto settings = buildAppSettings(constants);
    ASSERT_FALSE(settings) << constants.appUrl;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(settings.error().message.rfind(text, 0), 0u) << settings.error().message;
  }
}

TEST(SettingsThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  char name[32] = {};
  std::size_t stackSize = 0;
  pthread_t worker{};
  // The work writes to locals by reference and they are read straight afterwards, so the call must
  // not return before the work has finished.
  const auto ran = runOnSettingsThread([&] {
    worker = pthread_self();
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stackSize);
    // pthread_getattr_np may allocate memory inside the attributes, which this releases.
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran);
  // The work must not simply run on the calling thread.
  EXPECT_FALSE(pthread_equal(worker, pthread_self()));
  // The kernel keeps 15 bytes of a thread's name.
  EXPECT_STREQ(name, std::string(settingsThreadName).substr(0, 15).c_str());
  // The expected size is 8 * 1024 * 1024 = 8388608 bytes, and the thread reports it about itself.
  EXPECT_EQ(stackSize, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace plyx
