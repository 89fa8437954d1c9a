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
  if (!line.ends_with('\n') || line.size() > maxActivationLineLength) return std::nullopt;
  line.remove_suffix(1);
  if (!line.starts_with(kVerb)) return std::nullopt;
  line.remove_prefix(kVerb.size());
  if (line.empty()) return ActivationRequest{};
  if (line.front() != ' ') return std::nullopt;
  line.remove_prefix(1);
  if (!validActivationToken(line)) return std::nullopt;
  return ActivationRequest{std::string(line)};
}

std::string launchActivationToken(const char* xdgActivationToken, const char* desktopStartupId) {
  for (const char* candidate : {xdgActivationToken, desktopStartupId})
    if (candidate && validActivationToken(candidate)) return candidate;
  return {};
}

std::optional<std::uint32_t> startupTime(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = token.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

}  // namespace plyx
