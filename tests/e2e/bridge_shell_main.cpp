// The product shell with one more command family, `echo`, for the bridge's
// end-to-end cases. The product binary never contains it.
#include "app/platform/gtk/platform.hpp"
#include "core/compiled_settings.hpp"
#include "product/product_shell.hpp"
#include "tests/support/bridge_echo_family.hpp"

int main() {
  using namespace plyx;
  const auto compiled = compiledSettings();
  bridge::BridgeOptions echo;
  echo.extraFamilies.push_back(std::make_shared<testing::EchoFamily>());
  echo.authority = testing::echoAuthority();
  runAndExit(productShellParts(
      compiled,
      [compiled] {
        return gtk::createPlatform(gtk::PlatformOptions::of(compiled));
      },
      std::move(echo)));
}
