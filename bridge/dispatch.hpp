#pragma once
// The dispatcher common to both carriers: invoke key, caller, access, routing.

#include <memory>

#include "app/shell_handle.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/call.hpp"
#include "bridge/call_resolver.hpp"

namespace plyx::bridge {

// Answers the call through the responder exactly once, possibly later and from
// another thread; never when the invoke key is wrong (one line on standard
// error then, quoting the key received).
void dispatchCall(const BridgeCore& core, const ShellHandle& shell, const std::shared_ptr<ShellWebView>& webview,
                  BridgeRequest request, BridgeResponder responder);

}  // namespace plyx::bridge
