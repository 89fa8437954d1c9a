#pragma once
// The built-in command families and the records they share, in the order the
// shell registers them.

#include <memory>
#include <vector>

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

// The families in registration order: path, event, window, webview, app,
// resources, image, menu.
std::vector<std::shared_ptr<Family>> builtinFamilies();

// Records the families share (the listener registry, the page event emitter,
// ...), made after the families are registered and before the channel component.
Result<void> registerSharedRecords(const ShellHandle& shell);

}  // namespace plyx::bridge
