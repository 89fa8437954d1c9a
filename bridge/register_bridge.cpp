#include "bridge/register_bridge.hpp"

#include <array>

#include "app/shell_state.hpp"
#include "app/web_view_bridge.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/channel.hpp"
#include "bridge/families/builtin.hpp"
#include "bridge/carriers/ipc_scheme_request.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/carriers/posted_message.hpp"

namespace plyx::bridge {

Result<void> registerBridge(const ShellHandle& shell, std::span<const std::uint8_t, 16> key,
                            BridgeOptions options) {
  std::array<std::uint8_t, InvokeKey::byteCount> bytes{};
  std::copy(key.begin(), key.end(), bytes.begin());
  auto invokeKey = InvokeKey::fromBytes(bytes);

  auto authority = options.authority ? Result<std::shared_ptr<AccessAuthority>>(options.authority)
                                     : AccessAuthority::createCompiled();
  if (!authority) return std::unexpected(authority.error());
  auto carrier = renderCarrierScript(invokeKey);
  if (!carrier) return std::unexpected(carrier.error());
  auto combined = renderCombinedScript(shell.settings().security.freezePrototype);
  if (!combined) return std::unexpected(combined.error());
  auto prelude = embeddedScript("prelude.js");
  if (!prelude) return std::unexpected(prelude.error());
  auto dragRegion = dragRegionScript();
  if (!dragRegion) return std::unexpected(dragRegion.error());
  auto print = embeddedScript("print.js");
  if (!print) return std::unexpected(print.error());

  auto core = std::make_shared<BridgeCore>(BridgeCore{
      std::move(invokeKey),
      std::move(*authority),
      LocalAddressClassifier(shell.settings().appUrl),
      FamilyRegistry::of(shell),
      std::move(*carrier),
      std::move(*combined),
  });
  shell.manage(core);

  // Handlers hold the shell's shared state only weakly: the shell owns them.
  std::weak_ptr<ShellState> weakState = shell.shared();
  auto webViewBridge = std::make_shared<WebViewBridge>();
  webViewBridge->initScripts = [core, prelude = std::move(*prelude), dragRegion = std::move(*dragRegion),
                                print = std::move(*print)](
                                   const std::string& windowLabel, const std::string& webviewLabel) {
    std::vector<std::string> scripts{prelude, core->carrierScript};
    auto metadata = renderMetadataScript(windowLabel, webviewLabel);
    if (metadata) scripts.push_back(std::move(*metadata));
    scripts.push_back(core->combinedScript);
    scripts.push_back(dragRegion);
    scripts.push_back(print);
    return scripts;
  };
  webViewBridge->handleScheme = [core, weakState](const std::string& label, platform::SchemeRequest request,
                                                  std::shared_ptr<platform::SchemeReply> reply) {
    auto state = weakState.lock();
    if (!state) return;
    handleIpcSchemeRequest(*core, ShellHandle(state), label, std::move(request), std::move(reply));
  };
  webViewBridge->handleMessage = [core, weakState](const std::string& label, platform::ScriptMessage message) {
    auto state = weakState.lock();
    if (!state) return;
    handlePostedMessage(*core, ShellHandle(state), label, std::move(message));
  };
  shell.manage(webViewBridge);

  for (auto& family : builtinFamilies())
    if (auto added = shell.addComponent(family); !added) return added;
  if (auto records = registerSharedRecords(shell); !records) return records;
  if (auto channel = shell.addComponent(std::make_shared<ChannelFamily>()); !channel) return channel;
  for (auto& family : options.extraFamilies)
    if (auto added = shell.addComponent(family); !added) return added;
  for (auto& family : options.adapterFamilies)
    if (auto added = core->families->add(family); !added) return added;
  return {};
}

}  // namespace plyx::bridge
