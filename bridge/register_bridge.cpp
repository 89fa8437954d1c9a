/*
 * Assembles the page bridge at start-up and connects it to the shell. registerBridge() first
 * prepares the key, the access authority and the scripts, then puts them in one shared BridgeCore,
 * and last adds the command families. CarrierEntry is what the shell calls afterwards: it lists
 * the scripts for each new web view and passes incoming requests and messages to the carrier
 * handlers together with that core.
 */
#include "bridge/register_bridge.hpp"

#include <array>

#include "app/page_bridge.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/channel.hpp"
#include "bridge/families/builtin.hpp"
#include "bridge/carriers/ipc_scheme_request.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/carriers/posted_message.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// The shell's PageBridge: every web view's page scripts, and both carriers
// handed to the dispatcher with the web view the shell resolved.
class CarrierEntry final : public PageBridge {
 public:
  CarrierEntry(std::shared_ptr<const BridgeCore> core, std::string prelude, std::string dragRegion, std::string print)
      : core_(std::move(core)), prelude_(std::move(prelude)), dragRegion_(std::move(dragRegion)),
        print_(std::move(print)) {}

  std::vector<std::string> pageScripts(const std::string& windowLabel, const std::string& webviewLabel) const override {
    // The list order is the order handed to the shell. The prelude, carrier and combined scripts
    // are the same for every web view; only the metadata is rendered per call, from the two
    // labels.
    std::vector<std::string> scripts{prelude_, core_->carrierScript};
    auto metadata = renderMetadataScript(windowLabel, webviewLabel);
    // If the metadata cannot be rendered, the list is returned without it, since this method has
    // no way to report an error.
    if (metadata) scripts.push_back(std::move(*metadata));
    scripts.push_back(core_->combinedScript);
    scripts.push_back(dragRegion_);
    scripts.push_back(print_);
    return scripts;
  }

  void receiveSchemeRequest(const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                            platform::SchemeRequest request, std::shared_ptr<platform::SchemeReply> reply) override {
    handleIpcSchemeRequest(*core_, shell, std::move(webview), std::move(request), std::move(reply));
  }

  void receivePostedMessage(const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                            platform::ScriptMessage message) override {
    handlePostedMessage(*core_, shell, std::move(webview), std::move(message));
  }

 private:
  // Shared and const: both carriers work with the same core that the shell manages, and neither
  // can replace its members.
  std::shared_ptr<const BridgeCore> core_;
  std::string prelude_, dragRegion_, print_;
};

}  // namespace

Result<void> registerBridge(const ShellHandle& shell, std::span<const std::uint8_t, 16> key,
                            BridgeOptions options) {
  std::array<std::uint8_t, InvokeKey::byteCount> bytes{};
  std::copy(key.begin(), key.end(), bytes.begin());
  auto invokeKey = InvokeKey::fromBytes(bytes);

  // Kept in a variable because the same family objects supply the command lists here and are added
  // as components below.
  const auto builtins = builtinFamilies();
  // An authority given in the options is used as it is, and no command lists are collected for it.
  auto authority = PLYX_TRY(options.authority
                                ? Result<std::shared_ptr<AccessAuthority>>(options.authority)
                                : AccessAuthority::createCompiled(commandListsOf(builtins, options.adapterFamilies)));
  // All scripts are rendered before the shell is given anything, so a missing file or placeholder
  // returns an error with no bridge state left in the shell.
  auto carrier = PLYX_TRY(renderCarrierScript(invokeKey));
  auto combined = PLYX_TRY(renderCombinedScript(shell.settings().security.freezePrototype));
  auto prelude = PLYX_TRY(embeddedScript("prelude.js"));
  auto dragRegion = PLYX_TRY(dragRegionScript());
  auto print = PLYX_TRY(embeddedScript("print.js"));

  auto core = std::make_shared<BridgeCore>(BridgeCore{
      std::move(invokeKey),
      std::move(authority),
      LocalAddressClassifier(shell.settings().appUrl),
      FamilyRegistry::of(shell),
      std::move(carrier),
      std::move(combined),
  });
  shell.manage(core);

  // The explicit type argument registers the object as the PageBridge interface and not as
  // CarrierEntry, which is local to this file.
  shell.manage<PageBridge>(std::make_shared<CarrierEntry>(core, std::move(prelude), std::move(dragRegion),
                                                          std::move(print)));

  // The first family that cannot be added ends the registration with its error; those added before
  // it are not taken back here.
  for (const auto& family : builtins)
    if (auto added = shell.addComponent(family); !added) return added;
  if (auto channel = shell.addComponent(std::make_shared<ChannelFamily>()); !channel) return channel;
  for (auto& family : options.extraFamilies)
    if (auto added = shell.addComponent(family); !added) return added;
  // Adding straight to the registry makes the commands findable without running the family's
  // initialize() or setup(). A name already taken is an error.
  for (auto& family : options.adapterFamilies)
    if (auto added = core->families->add(family); !added) return added;
  return {};
}

}  // namespace plyx::bridge
