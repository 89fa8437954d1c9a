/*
 * Writes and parses the one-line request a second launch sends, and picks and reads the token the
 * desktop gave it. Sender and reader apply the same validity check, so a malformed token is lost
 * on either side while the request itself still goes through.
 */
#include "app/activation_request.hpp"

#include <algorithm>
#include <charconv>

namespace plyx {
namespace {

constexpr std::string_view kVerb = "activate";

}  // namespace

bool validActivationToken(std::string_view token) {
  return !token.empty() && token.size() <= maxActivationTokenLength &&
         std::ranges::all_of(token, [](char c) { return c > ' ' && c < 0x7f; });
}

std::string activationLine(std::string_view token) {
  std::string line(kVerb);
  if (validActivationToken(token)) line.append(" ").append(token);
  return line + "\n";
}

std::optional<ActivationRequest> readActivationLine(std::string_view line) {
  const auto end = line.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  line = line.substr(0, end);
  const auto space = line.find(' ');
  if (line.substr(0, space) != kVerb) return std::nullopt;
  if (space == std::string_view::npos) return ActivationRequest{};
  // The first detail is the token; what follows is for later versions.
  std::string_view token = line.substr(space + 1);
  // Without a further space, find gives npos and the whole rest is kept. "activate abc x" yields
  // "abc"; two spaces after the verb yield an empty token.
  token = token.substr(0, token.find(' '));
  return ActivationRequest{validActivationToken(token) ? std::string(token) : std::string()};
}

std::string launchActivationToken(const char* xdgActivationToken, const char* desktopStartupId) {
  for (const char* candidate : {xdgActivationToken, desktopStartupId})
    if (candidate && validActivationToken(candidate)) return candidate;
  return {};
}

std::optional<std::uint32_t> startupTime(std::string_view token) {
  // The last "_TIME" counts, since earlier parts of an id may contain the same text.
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // from_chars stops at the first non-digit, so "12a" is caught by the end check; values above
  // 4294967295 set the error.
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

}  // namespace plyx
