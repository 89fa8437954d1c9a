/*
 * Turns a POST on the custom scheme into a dispatched call, and replies with a status and a text
 * to most of what stops it on the way. The command comes from the path and the rest of the
 * envelope from the headers, so parseIpcSchemeEnvelope can finish before the body is touched.
 * admitCall then decides, and only a call admitted without a refusal has its body taken and
 * decoded. parseIpcSchemeRequest does the same reading in one go, without the admission step.
 */
#include "bridge/carriers/ipc_scheme_request.hpp"

#include "core/try.hpp"
#include "core/url.hpp"
#include "bridge/decimal.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/carriers/media_type.hpp"
#include "bridge/carriers/percent_decode.hpp"
#include "bridge/carriers/responders.hpp"

namespace plyx::bridge {
namespace {

// Header values the shell reads as text: tab and visible ASCII with space.
bool isVisibleAscii(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Tab passes although it lies below 0x20; 0x7F and the bytes of a multi-byte UTF-8 character
    // do not.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// The index of the first of `stops` in `text`, or its size. (find_first_of
// makes a library call per character, and this runs for every page call.)
std::size_t firstOf(std::string_view text, std::string_view stops) {
  for (std::size_t at = 0; at < text.size(); ++at)
    for (const char stop : stops)
      if (text[at] == stop) return at;
  return text.size();
}

// The path of ipc://host/<path>?query, still percent-encoded.
std::string_view pathOf(std::string_view uri) {
  auto rest = uri;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    rest.remove_prefix(firstOf(rest, "/?#"));
  }
  rest = rest.substr(0, firstOf(rest, "?#"));
  // Only one slash is dropped; later ones stay part of the command.
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

// Absent, unreadable and non-numeric headers fail with different texts. `name` is the header
// looked up; `label` only words the message.
Result<CallbackId> callbackHeader(const Headers& headers, std::string_view name, std::string_view label) {
  const auto* value = findHeader(headers, name);
  if (!value) return fail("missing " + std::string(name) + " header");
  if (!isVisibleAscii(*value)) return fail("Shell " + std::string(label) + " header value must be a string");
  const auto id = parseDecimalU32(*value);
  if (!id) return fail("Shell " + std::string(label) + " header value must be a numeric string");
  return *id;
}

// Pages send the same Origin with every call; the last one that parsed is
// remembered per thread so the URL parser runs once per page, not per call.
bool isAbsoluteUrl(const std::string& text) {
  thread_local std::string lastValid;
  // The remembered text starts out empty, so without the first test an empty Origin would match it
  // and pass without ever being parsed.
  if (!lastValid.empty() && text == lastValid) return true;
  if (!parseUrl(text)) return false;
  lastValid = text;
  return true;
}

}  // namespace

Result<SchemeEnvelope> parseIpcSchemeEnvelope(platform::SchemeRequest& request) {
  SchemeEnvelope envelope;
  auto& call = envelope.call;
  call.command = percentDecodeLossy(pathOf(request.uri));

  // A missing or unreadable header means raw bytes, while a readable but malformed one is refused.
  // "Application/JSON; charset=utf-8" is reduced to "application/json" and so passes the check at
  // the end.
  envelope.contentType = "application/octet-stream";
  const auto* typeHeader = findHeader(request.headers, "Content-Type");
  if (typeHeader && isVisibleAscii(*typeHeader)) {
    auto essence = mediaTypeEssence(*typeHeader);
    if (!essence) return fail("unknown content type");
    envelope.contentType = std::move(*essence);
  }

  const auto* key = findHeader(request.headers, "Shell-Invoke-Key");
  if (!key) return fail("missing Shell-Invoke-Key header");
  if (!isVisibleAscii(*key)) return fail("Shell invoke key header value must be a string");
  call.invokeKey = *key;

  const auto* origin = findHeader(request.headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!isVisibleAscii(*origin)) return fail("Origin header value must be a string");
  if (!isAbsoluteUrl(*origin)) return fail("Origin header is not a valid URL");
  call.pageAddress = *origin;

  call.callback = PLYX_TRY(callbackHeader(request.headers, "Shell-Callback", "callback"));
  call.error = PLYX_TRY(callbackHeader(request.headers, "Shell-Error", "error"));

  if (envelope.contentType != "application/octet-stream" && envelope.contentType != "application/json")
    return fail("content type " + envelope.contentType + " is not implemented");
  // Moved only after the last lookup, because the lookups above read request.headers. The body
  // stays with the request until takeBody().
  call.headers = std::move(request.headers);
  return envelope;
}

// Expects a content type that parseIpcSchemeEnvelope let through: whatever is not an octet stream
// is read as JSON here.
Result<BridgeBody> readIpcSchemeBody(const std::string& contentType, std::vector<std::uint8_t> body) {
  if (contentType == "application/octet-stream") return BridgeBody(std::move(body));
  if (body.empty()) return BridgeBody(nlohmann::json::object());
  return BridgeBody(PLYX_TRY(parseJsonText({reinterpret_cast<const char*>(body.data()), body.size()})));
}

Result<BridgeRequest> parseIpcSchemeRequest(platform::SchemeRequest request) {
  // Bad headers end the reading here, before the body is taken.
  SchemeEnvelope envelope = PLYX_TRY(parseIpcSchemeEnvelope(request));
  auto bytes = PLYX_TRY(request.takeBody());
  envelope.call.body = PLYX_TRY(readIpcSchemeBody(envelope.contentType, std::move(bytes)));
  // A member of a local is not moved implicitly on return; without the move the body and headers
  // would be copied.
  return std::move(envelope.call);
}

void handleIpcSchemeRequest(const BridgeCore& core, const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                            platform::SchemeRequest request, std::shared_ptr<platform::SchemeReply> reply) {
  // The browser sends this CORS preflight before a cross-origin POST with Shell-* headers, and
  // holds the POST back unless the answer allows them. It needs no web view, so it is answered
  // before that check.
  if (request.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    addAccessControlHeaders(response.headers);
    reply->send(std::move(response));
    return;
  }
  if (request.method != "POST") {
    reply->send(textReply(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (!webview) {
    reply->send(textReply(500, "failed to acquire webview reference"));
    return;
  }
  auto envelope = parseIpcSchemeEnvelope(request);
  if (!envelope) {
    reply->send(textReply(500, envelope.error().message));
    return;
  }
  // Key and access first: the body of a call that does not carry the page's
  // invoke key, or that its caller may not make, is never read.
  auto admission = admitCall(core, *webview, envelope->call);
  if (!admission) return;
  // A refusal is not answered here: the call goes on with its default body, {}, and the refusal
  // travels inside the admission.
  if (!admission->refusal) {
    auto bytes = request.takeBody();
    if (!bytes) {
      reply->send(textReply(500, bytes.error().message));
      return;
    }
    auto body = readIpcSchemeBody(envelope->contentType, std::move(*bytes));
    if (!body) {
      reply->send(textReply(500, body.error().message));
      return;
    }
    envelope->call.body = std::move(*body);
  }
  // The reply is handed over only here, because the failure branches above still need it to send
  // their own text.
  runAdmittedCall(shell, core, webview, std::move(envelope->call), std::move(*admission),
                  schemeResponder(std::move(reply)));
}

}  // namespace plyx::bridge
