/*
 * Builds the main window's user agent by keeping the macOS string or swapping its platform token
 * for one naming this machine.
 */
#include "app/user_agent.hpp"

#include <sys/utsname.h>

#include <algorithm>

namespace plyx {
namespace {

constexpr std::string_view kMacosPlatformToken = "Macintosh; Intel Mac OS X 10_15_7";
constexpr std::string_view kFallbackMachine = "x86_64";

// Names over 32 characters are refused too, and spelled-out ranges keep the locale out of it.
bool plainMachineName(std::string_view machine) {
  return !machine.empty() && machine.size() <= 32 && std::ranges::all_of(machine, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

}  // namespace

std::string linuxUserAgent(std::string_view machine) {
  std::string agent(macosUserAgent);
  const std::string platform = "X11; Linux " + std::string(plainMachineName(machine) ? machine : kFallbackMachine);
  // The token must occur in macosUserAgent, or replace throws std::out_of_range; "aarch64" gives
  // "(X11; Linux aarch64)".
  agent.replace(agent.find(kMacosPlatformToken), kMacosPlatformToken.size(), platform);
  return agent;
}

std::string thisMachine() {
  utsname names{};
  if (::uname(&names) != 0) return std::string(kFallbackMachine);
  return names.machine;
}

std::string mainWindowUserAgent(UserAgentPlatform platform) {
  return platform == UserAgentPlatform::MacOS ? std::string(macosUserAgent) : linuxUserAgent(thisMachine());
}

}  // namespace plyx
