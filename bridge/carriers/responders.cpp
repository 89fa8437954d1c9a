/*
 * Turns a BridgeResponse into what each carrier can deliver: an HTTP-style reply for the scheme,
 * or a script calling a page callback for posted messages. The two functions at the end wrap these
 * conversions as responders. Over the scheme a header tells success from error and the callback
 * ids are ignored; in a script the choice of id does that.
 */
#include "bridge/carriers/responders.hpp"

#include "bridge/carriers/callback_script.hpp"
#include "bridge/page_eval.hpp"

namespace plyx::bridge {

void addAccessControlHeaders(platform::HttpHeaders& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Unless it is exposed, a cross-origin page script cannot read Shell-Response, and
  // schemeReplyFor gives errors and successes the same status 200.
  headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

// Carries no Shell-Response header: the status and the plain text alone describe what went wrong.
platform::SchemeResponse textReply(std::uint16_t status, std::string text) {
  platform::SchemeResponse reply;
  reply.status = status;
  reply.headers.reserve(3);
  reply.headers.emplace_back("Content-Type", "text/plain");
  addAccessControlHeaders(reply.headers);
  reply.body.assign(text.begin(), text.end());
  return reply;
}

platform::SchemeResponse schemeReplyFor(BridgeResponse response) {
  platform::SchemeResponse reply;
  reply.status = 200;
  // These defaults suit a JSON success. An error keeps the content type, since its value is
  // serialised as JSON too; only bytes change it.
  const char* contentType = "application/json";
  const char* verdict = "ok";
  switch (response.kind) {
    case BridgeResponse::Kind::json:
      reply.body.assign(response.jsonText.begin(), response.jsonText.end());
      break;
    case BridgeResponse::Kind::bytes:
      contentType = "application/octet-stream";
      reply.body = std::move(response.bytes);
      break;
    case BridgeResponse::Kind::error: {
      verdict = "error";
      const auto text = toJsonText(response.errorValue);
      reply.body.assign(text.begin(), text.end());
      break;
    }
  }
  reply.headers.reserve(4);
  reply.headers.emplace_back("Content-Type", contentType);
  reply.headers.emplace_back("Shell-Response", verdict);
  addAccessControlHeaders(reply.headers);
  return reply;
}

namespace {

std::string bytesAsJsonArray(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, so the text cannot outgrow this: two bytes of
  // 255 give "[255,255]", 9 characters of the 10 reserved.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Yields a script even when the answer's text is not valid JSON: the error callback then gets the
// parser's message. That message is serialised as a JSON string, so the second formatting passes
// its check and can be dereferenced directly.
std::string messageScriptFor(const BridgeResponse& response, CallbackId callback, CallbackId error) {
  // Only a starting value; each case below overwrites it.
  Result<std::string> script = fail("");
  switch (response.kind) {
    case BridgeResponse::Kind::json:
      script = formatCallbackScript(callback, response.jsonText);
      break;
    case BridgeResponse::Kind::bytes: {
      // Bytes reach the page as an ArrayBuffer, as they do over the scheme.
      script = formatCallbackScript(callback, bytesAsJsonArray(response.bytes));
      if (script) {
        // Must stay identical to the prefix formatCallbackScript writes, because its length
        // locates the value; the further 1 drops the closing parenthesis. For id 7 and bytes 1 and
        // 2, "runCallback(7, [1,2])" becomes "runCallback(7, new Uint8Array([1,2]).buffer)". A
        // long array arrives as a JSON.parse expression and is wrapped the same way.
        const std::string head = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callback) + ", ";
        script = head + "new Uint8Array(" + script->substr(head.size(), script->size() - head.size() - 1) +
                 ").buffer)";
      }
      break;
    }
    case BridgeResponse::Kind::error:
      script = formatCallbackScript(error, toJsonText(response.errorValue));
      break;
  }
  if (script) return std::move(*script);
  // A command answered text that is not JSON: the page gets the parser's complaint.
  return *formatCallbackScript(error, toJsonText(nlohmann::json(script.error().message)));
}

// The captured shared_ptr keeps the reply alive until the command answers, which may be after the
// request handler has returned. It also keeps the lambda copyable, as std::function requires.
BridgeResponder schemeResponder(std::shared_ptr<platform::SchemeReply> reply) {
  return [reply = std::move(reply)](BridgeResponse response, CallbackId, CallbackId) {
    reply->send(schemeReplyFor(std::move(response)));
  };
}

BridgeResponder messageResponder(const ShellHandle& shell, std::weak_ptr<ShellWebView> webview) {
  // Weak: a command answering from another thread after the shell quit must not be the one to release it.
  return [weak = WeakShellHandle(shell), webview = std::move(webview)](BridgeResponse response, CallbackId callback,
                                                                      CallbackId error) {
    // Evaluation errors, and a web view or shell gone meanwhile, are not reported to anyone.
    (void)evaluateInPage(weak, webview, messageScriptFor(response, callback, error));
  };
}

}  // namespace plyx::bridge
