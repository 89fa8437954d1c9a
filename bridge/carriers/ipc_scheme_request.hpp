#pragma once
// The scheme carrier, shell side: POSTs to ipc://localhost/<command>.

#include <memory>
#include <string>

#include "app/platform/web_view.hpp"
#include "app/shell_handle.hpp"
#include "bridge/bridge_core.hpp"
#include "bridge/call.hpp"

namespace plyx::bridge {

// A request's headers read into a call (without its body) and the body's
// content type; the error is the text the page receives.
struct SchemeEnvelope {
  BridgeRequest call;
  std::string contentType;  // application/json or application/octet-stream
};
Result<SchemeEnvelope> parseIpcSchemeEnvelope(platform::SchemeRequest& request);

// The call's body by its content type: bytes as they are, JSON parsed (an empty text is {}).
Result<BridgeBody> readIpcSchemeBody(const std::string& contentType, std::vector<std::uint8_t> body);

// Reads a request into a call; the error is the text the page receives.
// Taken by value so a large body moves into the call instead of being copied.
Result<BridgeRequest> parseIpcSchemeRequest(platform::SchemeRequest request);

// OPTIONS → 200; POST → parse and dispatch; anything else → 405. Every reply
// carries the access-control headers. The reply may be sent after this returns.
// A POST's body is read only once its invoke key and access have been decided:
// a wrong key gets no reply, a refused call its refusal.
// `webview` is the requesting page's, null when it is gone (a 500 then).
void handleIpcSchemeRequest(const BridgeCore& core, const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                            platform::SchemeRequest request, std::shared_ptr<platform::SchemeReply> reply);

}  // namespace plyx::bridge
