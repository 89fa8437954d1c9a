#pragma once
// Runs one job on a thread of its own, named and with a large stack, and waits
// for it: the settings are built this way at start-up.

#include <functional>
#include <string>

#include "core/error.hpp"

namespace plyx {

inline constexpr const char* settingsThreadName = "generated shell context creation";
inline constexpr std::size_t settingsThreadStackSize = 0x800000;  // 8 MiB

// Fails with "unable to create thread with 8MiB stack" and the system's error
// when the thread cannot be created; otherwise returns after the job ran.
Result<void> runOnSettingsThread(std::function<void()> job);

}  // namespace plyx
