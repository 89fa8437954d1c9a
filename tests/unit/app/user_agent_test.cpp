/*
 * Pins the browser identification strings: a Linux form built from a machine name, a fixed macOS
 * form, and the choice between the two. The table rows vary only the platform token inside the
 * parentheses. The last test follows the choice from the settings constants into the first
 * window's settings.
 */
#include "app/user_agent.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "app/settings.hpp"

namespace plyx {
namespace {

// Begins with the closing parenthesis, so an expected string is the opening, a platform token and
// this tail.
constexpr std::string_view kTail = ") AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.3 Safari/605.1.15";

TEST(UserAgent, TheLinuxFormReplacesOnlyThePlatformToken) {
  const struct {
    std::string_view machine;
    std::string_view platform;
  } rows[] = {
      {"x86_64", "X11; Linux x86_64"},
      {"aarch64", "X11; Linux aarch64"},
      {"i686", "X11; Linux i686"},
      {"armv7l", "X11; Linux armv7l"},
      // Nothing that would break the header or the token list gets in.
      {"", "X11; Linux x86_64"},
      {"x86_64) Evil/1 (", "X11; Linux x86_64"},
      {"x86_64\r\nCookie: a=b", "X11; Linux x86_64"},
      {"a_machine_name_that_is_far_too_long_to_be_real", "X11; Linux x86_64"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(linuxUserAgent(row.machine), "Mozilla/5.0 (" + std::string(row.platform) + std::string(kTail))
        << row.machine;
  }
}

TEST(UserAgent, TheMacosFormIsTheMacosBuildsStringExactly) {
  EXPECT_EQ(mainWindowUserAgent(UserAgentPlatform::MacOS),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7" + std::string(kTail));
}

TEST(UserAgent, ByDefaultTheMainWindowNamesThisMachine) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // Uses the kernel's machine name unfiltered, so it holds where linuxUserAgent accepts that name;
  // a rejected one would give x86_64 instead.
  const std::string expected = "Mozilla/5.0 (X11; Linux " + std::string(names.machine) + std::string(kTail);
  EXPECT_EQ(thisMachine(), names.machine);
  EXPECT_EQ(mainWindowUserAgent(UserAgentPlatform::ThisMachine), expected);

  const SettingsConstants linux{"https://app.test/", "https://u.test/desktop/latest.json", "k"};
  SettingsConstants macos = linux;
  macos.userAgentPlatform = UserAgentPlatform::MacOS;
  const auto linuxSettings = buildAppSettings(linux);
  const auto macosSettings = buildAppSettings(macos);
  ASSERT_TRUE(linuxSettings && macosSettings);
  EXPECT_EQ(linuxSettings->windows.at(0).userAgent, expected);
  EXPECT_EQ(macosSettings->windows.at(0).userAgent, std::string(macosUserAgent));
}

}  // namespace
}  // namespace plyx
