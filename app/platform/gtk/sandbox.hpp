#pragma once
// The engine's web-content sandbox: whether it can run on this machine, and
// when not, what is missing, in words the user can act on.

#include <string>

namespace plyx::gtk {

// The sandbox's tools where the engine runs them from: the fixed paths it was
// built with (it never searches PATH for them).
struct SandboxTools {
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string dbusProxy = "/usr/bin/xdg-dbus-proxy";
};

struct SandboxCheck {
  bool runs = false;
  std::string missing;  // empty when it runs
};

// Looks for the tools and starts bubblewrap once: a container, or a
// distribution that restricts unprivileged user namespaces, may forbid the
// namespaces it makes.
SandboxCheck checkSandbox(const SandboxTools& tools);

}  // namespace plyx::gtk
