#pragma once
// The bridge's page scripts, rendered from the embedded files of bridge/scripts/.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "bridge/invoke_key.hpp"

namespace plyx::bridge {

// The carrier script with the key written in as a constant.
Result<std::string> renderCarrierScript(const InvokeKey& key);
// The metadata member naming the window and web view being created.
Result<std::string> renderMetadataScript(const std::string& windowLabel, const std::string& webviewLabel);
// Prototype freeze (when asked), mode descriptor, `ipc`, core, events.
Result<std::string> renderCombinedScript(bool freezePrototype);
// The drag-region handling of data-shell-drag-region.
Result<std::string> dragRegionScript();
// An embedded script by file name.
Result<std::string> embeddedScript(std::string_view name);

}  // namespace plyx::bridge
