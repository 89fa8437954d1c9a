#pragma once
// The GTK 3 + WebKitGTK 4.1 backend, made by the program that chooses it.

#include <memory>
#include <string>

#include "app/platform/gtk/sandbox.hpp"
#include "app/platform/platform.hpp"
#include "core/compiled_settings.hpp"

namespace plyx::gtk {

struct PlatformOptions {
  // Keeps the toolkit's log lines and gives every web view the inspector.
  bool developerBuild = false;
  // PEM of one more CA the web views trust (demo and test builds only).
  std::string extraCaPem;
  // Without the web-content sandbox, the shell's error page instead of the site
  // (otherwise the site, with an info bar saying what is missing).
  bool requireSandbox = false;
  SandboxTools sandboxTools;

  static PlatformOptions of(const CompiledSettings& compiled) {
    return {.developerBuild = compiled.developerBuild,
            .extraCaPem = std::string(compiled.extraCaPem),
            .requireSandbox = compiled.requireSandbox};
  }
};

std::unique_ptr<platform::Platform> createPlatform(PlatformOptions options);

}  // namespace plyx::gtk
