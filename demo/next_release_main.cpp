// The demo's newer release: the product shell, reporting the version given
// when it is built (PLYX_NEXT_VERSION), so the demo and its end-to-end case can
// offer a real update whose new executable says it is new.
#include <cstdio>
#include <cstdlib>

#include "app/build_settings.hpp"
#include "app/startup.hpp"
#include "update/install.hpp"

int main() {
  using namespace plyx;
  auto parts = productShellParts();
  parts.buildSettings = [] {
    return buildAppSettings(SettingsConstants{build::appUrl, build::updateEndpoint, build::updatePubkey, PLYX_NEXT_VERSION});
  };
  const int status = runShell(std::move(parts));
  update::waitForInstallSwapToFinish();
  std::fflush(nullptr);
  std::_Exit(status);
}
