#pragma once
// The two carriers' ways of delivering an answer to the page.

#include <memory>
#include <string>

#include "app/platform/web_view.hpp"
#include "app/shell_handle.hpp"
#include "bridge/call_resolver.hpp"

namespace plyx::bridge {

// Every reply of the scheme handler carries these, so the page may read
// Shell-Response across origins.
void addAccessControlHeaders(platform::HttpHeaders& headers);

// A reply of the scheme handler with a text body (failures, 405).
platform::SchemeResponse textReply(std::uint16_t status, std::string text);

// The HTTP reply for an answer: status 200, Content-Type and Shell-Response by kind.
platform::SchemeResponse schemeReplyFor(BridgeResponse response);

// The script for an answer over the message carrier.
std::string messageScriptFor(const BridgeResponse& response, CallbackId callback, CallbackId error);

// The scheme carrier's responder: answers the request; the reply may be sent from any thread.
BridgeResponder schemeResponder(std::shared_ptr<platform::SchemeReply> reply);

// The message carrier's responder: evaluates the answer's script in the web
// view, through the main thread's queue.
BridgeResponder messageResponder(const ShellHandle& shell, std::weak_ptr<ShellWebView> webview);

}  // namespace plyx::bridge
