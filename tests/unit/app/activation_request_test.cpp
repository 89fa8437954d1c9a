// The line a second launch sends the running shell, with its activation token.
#include "app/activation_request.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plyx {
namespace {

// This token sits exactly at the limit. It travels whole in the first test, while the same text
// with one more 'a' is dropped in the tests that follow.
const std::string kLongest(maxActivationTokenLength, 'a');

// Writing and reading must agree. An empty token gives "activate\n" without a trailing space, and
// that line still reads back as a request, one whose token is empty.
TEST(ActivationRequest, ATokenTravelsAndComesBackAsSent) {
  for (const std::string& token : std::vector<std::string>{"", "abc", "gnome-shell/Terminal/4351-2-host_TIME129304",
                                                           "5f2c1a9e-77d1-4e0b", "host;1702;x|y+z=_TIME0", kLongest}) {
    const auto line = activationLine(token);
    EXPECT_EQ(line, token.empty() ? "activate\n" : "activate " + token + "\n");
    EXPECT_EQ(readActivationLine(line), ActivationRequest{token}) << token;
  }
}

// An unusable token costs the sender its token but not the request, since the line falls back to
// the plain "activate\n".
TEST(ActivationRequest, ATokenThatCouldNotTravelIsLeftOut) {
  // The explicit length 5 keeps the NUL and the 'x' in the string; built from the bare literal it
  // would end at "nul" and be a valid token.
  for (const std::string& token : std::vector<std::string>{"two words", "line\nbreak", "tab\there", "del\x7f",
                                                           "caf\xc3\xa9", std::string("nul\0x", 5), kLongest + "a"}) {
    EXPECT_FALSE(validActivationToken(token));
    EXPECT_EQ(activationLine(token), "activate\n");
  }
}

// The word must match in case, and the closing newline is required, so "activate a" cut off before
// its newline is no request at all.
TEST(ActivationRequest, OnlyAnActivateLineIsARequest) {
  for (const std::string& line : std::vector<std::string>{"", "activate", "hello\n", "activateX\n", "Activate\n",
                                                          "activate a"}) {
    EXPECT_FALSE(readActivationLine(line)) << line;
  }
}

TEST(ActivationRequest, ABadTokenIsDroppedAndLaterDetailsIgnored) {
  // The token runs from the first space to the next space or newline. "activate  two\n" therefore
  // has an empty token before its second space, and "activate a\r\n" loses its token because the
  // carriage return becomes part of it.
  const std::pair<std::string, std::string> rows[] = {
      {"activate \n", ""},
      {"activate  two\n", ""},
      {"activate a b\n", "a"},
      {"activate a\r\n", ""},
      {"activate a\nmore\n", "a"},
      {"activate " + kLongest + "a\n", ""},
      {"activate " + kLongest + " later\n", kLongest},
  };
  for (const auto& [line, token] : rows) EXPECT_EQ(readActivationLine(line), ActivationRequest{token}) << line;
}

TEST(ActivationRequest, TheWaylandTokenComesFirstAndBadOnesCountAsUnset) {
  EXPECT_EQ(launchActivationToken("wayland-token", "x11-id_TIME5"), "wayland-token");
  EXPECT_EQ(launchActivationToken(nullptr, "x11-id_TIME5"), "x11-id_TIME5");
  EXPECT_EQ(launchActivationToken("", "x11-id_TIME5"), "x11-id_TIME5");
  EXPECT_EQ(launchActivationToken("not valid", "x11-id_TIME5"), "x11-id_TIME5");
  EXPECT_EQ(launchActivationToken("not valid", "nor this"), "");
  EXPECT_EQ(launchActivationToken(nullptr, nullptr), "");
}

// The digits after the last "_TIME" must reach the end of the token and fit 32 bits: 4294967295 is
// read, one more gives no time.
TEST(ActivationRequest, TheLaunchTimeIsReadFromAStartupId) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> rows[] = {
      {"host-123-0-launcher_TIME129304", 129304u},
      {"_TIME42", 42u},
      {"a_TIME1_TIME7", 7u},  // the last one, as the toolkit reads it
      {"_TIME4294967295", 4294967295u},
      {"_TIME4294967296", std::nullopt},
      {"_TIME", std::nullopt},
      {"_TIME12x", std::nullopt},
      {"5f2c1a9e-77d1-4e0b", std::nullopt},
  };
  for (const auto& [token, time] : rows) EXPECT_EQ(startupTime(token), time) << token;
}

}  // namespace
}  // namespace plyx
