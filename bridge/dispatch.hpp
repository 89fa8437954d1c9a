#pragma once
// The dispatcher common to both carriers: invoke key, caller, access, routing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell_handle.hpp"
#include "bridge/access/access_table.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/call.hpp"
#include "bridge/call_resolver.hpp"

namespace plyx::bridge {

// What a call's envelope (key, caller, command) settles before its body is
// looked at: the scheme carrier reads a body only for a call admitted here.
struct Admission {
  std::optional<std::vector<AccessEntry>> granted;
  std::optional<std::string> refusal;  // "Command <command> not allowed by ACL"
};

// Nothing when the invoke key is wrong: one line on standard error then,
// quoting (at most the first 64 characters of) the key received.
std::optional<Admission> admitCall(const BridgeCore& core, const ShellWebView& webview, const BridgeRequest& request);

// Routes an admitted call; a refused one is rejected without its body being used.
void runAdmittedCall(const ShellHandle& shell, const BridgeCore& core, const std::shared_ptr<ShellWebView>& webview,
                     BridgeRequest request, Admission admission, BridgeResponder responder);

// Admits and runs. Answers the call through the responder exactly once,
// possibly later and from another thread; never when the invoke key is wrong.
void dispatchCall(const BridgeCore& core, const ShellHandle& shell, const std::shared_ptr<ShellWebView>& webview,
                  BridgeRequest request, BridgeResponder responder);

}  // namespace plyx::bridge
