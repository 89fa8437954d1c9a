#pragma once
// The user agent of the main window's web view. Pages pick key bindings and
// downloads from it, so by default it names the platform the shell runs on;
// a maker who needs the macOS build's exact string can compile that in.

#include <string>
#include <string_view>

namespace plyx {

enum class UserAgentPlatform {
  ThisMachine,  // "X11; Linux <machine>" in place of the macOS platform token
  MacOS,        // the macOS build's string, unchanged
};

inline constexpr std::string_view macosUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
    "(KHTML, like Gecko) Version/18.3 Safari/605.1.15";

// The macOS user agent with its platform token replaced by "X11; Linux
// <machine>"; every other token stays. A machine name that is empty or holds
// anything but letters, digits, '_', '-' and '.' is taken as "x86_64".
std::string linuxUserAgent(std::string_view machine);

// The machine's hardware name as uname reports it ("x86_64", "aarch64").
std::string thisMachine();

std::string mainWindowUserAgent(UserAgentPlatform platform);

}  // namespace plyx
