#pragma once
// What a second launch sends the running shell: "activate", with the token
// the desktop gave the launch so the window may take the focus (Wayland's
// XDG_ACTIVATION_TOKEN, X11's startup notification id DESKTOP_STARTUP_ID).
//
// The line is "activate\n" or "activate <token>\n". A token is at most
// maxActivationTokenLength printable ASCII characters without spaces; a
// launch whose token is anything else sends none. Details after the token,
// from a later version, are ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plyx {

inline constexpr std::size_t maxActivationTokenLength = 256;

struct ActivationRequest {
  std::string token;  // empty: the launch had none

  bool operator==(const ActivationRequest&) const = default;
};

bool validActivationToken(std::string_view token);

// The line to send; an invalid token is left out.
std::string activationLine(std::string_view token);

// The request the first line of `received` holds; nothing when that line is
// incomplete or not an activation request. A token that is not valid is
// dropped; the request stands.
std::optional<ActivationRequest> readActivationLine(std::string_view line);

// The launch's own token: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID, from
// the given values of those variables (null when unset). An invalid one
// counts as unset.
std::string launchActivationToken(const char* xdgActivationToken, const char* desktopStartupId);

// The X server time of the user action that started the launch, which a
// startup notification id carries after "_TIME"; nothing when it has none.
std::optional<std::uint32_t> startupTime(std::string_view token);

}  // namespace plyx
