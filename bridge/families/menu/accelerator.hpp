#pragma once
// Key combinations as the page writes them ("Shift+Alt+K", "CmdOrCtrl+F5"):
// modifier names and one key joined by `+`, read without regard to case.
// On this desktop Command and CmdOrCtrl stand for the Control key and Super
// for the Super key.

#include <string_view>

#include "core/error.hpp"
#include "app/platform/menu.hpp"

namespace plyx::bridge {

// The key comes back in one canonical spelling the menu backends map: a single
// character in upper case ("K", "1", ",") or a KeyboardEvent code value
// ("ArrowUp", "F5", "Numpad0", "AudioVolumeUp"). A failure quotes the text.
Result<platform::Accelerator> parseAccelerator(std::string_view text);

}  // namespace plyx::bridge
