#pragma once
// State the GTK backend's parts share: the shell's callbacks (known once the
// loop runs) and the application menu every window without its own menu shows.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/platform.hpp"

namespace plyx::gtk {

class GtkShellWindow;

struct SharedState {
  platform::AppCallbacks callbacks;
  std::optional<platform::MenuNode> applicationMenu;
  std::vector<GtkShellWindow*> windows;  // live windows, for the application menu
};

}  // namespace plyx::gtk
