#pragma once
// The message carrier, shell side: JSON texts posted through the page's `ipc` handler.

#include <string>
#include <string_view>

#include "app/platform/web_view.hpp"
#include "app/shell_handle.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/call.hpp"

namespace plyx::bridge {

// Reads a posted text into a call from the frame at `frameAddress`; the error
// is the text shown in the page's console.
Result<BridgeRequest> readPostedMessage(std::string_view text, std::string frameAddress);

// Drops the message when the web view is gone; a text that is not a call gets
// a console error in the page and no answer; a call is dispatched with the
// message responder.
void handlePostedMessage(const BridgeCore& core, const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                         platform::ScriptMessage message);

}  // namespace plyx::bridge
