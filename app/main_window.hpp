#pragma once
// Windows and their web views made from window records, and the shell's
// answers to what happens to them (close, destroy, resize, drags, ...).

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "app/window_record.hpp"

namespace plyx {

// Creates the window, then its web view, registers both under the record's
// label and starts loading. Main thread.
Result<void> createWindowFromRecord(const ShellHandle& shell, const WindowRecord& record);

// The window options a record asks for.
platform::WindowOptions windowOptionsFrom(const WindowRecord& record, const platform::RgbaImage& defaultIcon);

// The address a record's web view starts at.
std::string initialAddress(const WindowRecord& record, const std::string& appUrl);

}  // namespace plyx
