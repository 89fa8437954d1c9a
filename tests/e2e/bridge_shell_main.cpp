// The product shell with one more command family, `echo`, for the bridge's
// end-to-end cases. The product binary never contains it.
#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "bridge/register_bridge.hpp"
#include "tests/support/bridge_echo_family.hpp"

int main() {
  using namespace plyx;
  auto parts = productShellParts();
  parts.registerBridge = [](const ShellHandle& shell, std::span<const std::uint8_t, 16> key) {
    bridge::BridgeOptions options;
    options.extraFamilies.push_back(std::make_shared<testing::EchoFamily>());
    options.authority = testing::echoAuthority();
    return bridge::registerBridge(shell, key, std::move(options));
  };
  const int status = runShell(std::move(parts));
  std::fflush(nullptr);
  std::_Exit(status);
}
