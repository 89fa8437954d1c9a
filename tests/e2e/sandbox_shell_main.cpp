// The product shell whose sandbox tools a case may place: PLYX_E2E_SANDBOX_TOOLS
// names the folder standing in for the engine's /usr/bin (an empty one: the
// tools are missing). The product binary always looks where the engine does.
#include <cstdlib>
#include <string>

#include "app/platform/gtk/platform.hpp"
#include "core/compiled_settings.hpp"
#include "product/product_shell.hpp"

int main() {
  using namespace plyx;
  const auto compiled = compiledSettings();
  auto options = gtk::PlatformOptions::of(compiled);
  if (const char* folder = std::getenv("PLYX_E2E_SANDBOX_TOOLS"))
    options.sandboxTools = {std::string(folder) + "/bwrap", std::string(folder) + "/xdg-dbus-proxy"};
  runAndExit(productShellParts(compiled, [options] { return gtk::createPlatform(options); }));
}
