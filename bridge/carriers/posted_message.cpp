/*
 * Reads a JSON text posted by a page frame into a call and hands it to dispatch with a responder
 * that answers by script. The helpers fail with a text naming the offending field or header, and
 * the first failure ends the reading. A text that fails may hold no usable callback ids, so
 * handlePostedMessage writes the error to the page's console instead. The page address comes from
 * the frame, not from the posted text.
 */
#include "bridge/carriers/posted_message.hpp"

#include "bridge/arguments.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/page_eval.hpp"
#include "bridge/carriers/responders.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;

bool isHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // std::isalnum is undefined for negative values, so it is given the unsigned byte.
    const auto b = static_cast<unsigned char>(c);
    const bool token = std::isalnum(b) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// Wider than the scheme carrier's check: bytes from 0x80 up pass, so UTF-8 text is accepted.
// Control characters other than tab, line breaks included, are refused.
bool isHeaderValue(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b == 0x7F)) return false;
  }
  return true;
}

// The result points into `object` and holds only while that stays alive and unchanged. A null
// pointer means an optional field is absent; a field present with JSON null comes back as a value.
Result<const json*> field(const json& object, const char* name, bool required) {
  const auto it = object.find(name);
  if (it == object.end()) {
    if (required) return fail(std::string("missing field `") + name + "`");
    return nullptr;
  }
  return &*it;
}

Result<std::uint32_t> callbackField(const json& object, const char* name) {
  const json* value = PLYX_TRY(field(object, name, true));
  auto id = JsonDecoder<std::uint32_t>::decode(*value);
  // The decoder is given only the value, so the field's name is added here.
  if (!id) return fail(id.error().message + " at field `" + name + "`");
  return *id;
}

Result<std::string> stringField(const json& object, const char* name) {
  const json* value = PLYX_TRY(field(object, name, true));
  if (!value->is_string())
    return fail(std::string("invalid type: ") + value->type_name() + ", expected a string at field `" + name + "`");
  return value->get<std::string>();
}

Result<Headers> optionHeaders(const json& message) {
  Headers headers;
  const json* options = PLYX_TRY(field(message, "options", false));
  if (!options || options->is_null()) return headers;
  if (!options->is_object()) return fail(std::string("invalid type: ") + options->type_name() +
                                            ", expected an object at field `options`");
  // A wrong type here fails the whole message, though the value itself plays no part in the call.
  if (const auto blocked = options->find("customProtocolIpcBlocked");
      blocked != options->end() && !blocked->is_boolean() && !blocked->is_null())
    return fail("invalid type: expected a boolean at field `customProtocolIpcBlocked`");
  const auto list = options->find("headers");
  if (list == options->end() || list->is_null()) return headers;
  if (!list->is_object()) return fail("invalid type: expected a map at field `headers`");
  for (const auto& [name, value] : list->items()) {
    // A value that is not a string is serialised only for the error text: {"n": 5} is refused with
    // "invalid header `n` `5`".
    const std::string text = value.is_string() ? value.get<std::string>() : toJsonText(value);
    if (!value.is_string() || !isHeaderName(name) || !isHeaderValue(text))
      return fail("invalid header `" + name + "` `" + text + "`");
    headers.emplace_back(name, text);
  }
  return headers;
}

}  // namespace

// `options` may be absent or null; the other fields read here are required, and unknown ones are
// ignored.
Result<BridgeRequest> readPostedMessage(std::string_view text, std::string frameAddress) {
  json message = PLYX_TRY(parseJsonText(text));
  if (!message.is_object())
    return fail(std::string("invalid type: ") + message.type_name() + ", expected a call object");

  BridgeRequest call;
  call.command = PLYX_TRY(stringField(message, "cmd"));
  call.callback = PLYX_TRY(callbackField(message, "callback"));
  call.error = PLYX_TRY(callbackField(message, "error"));
  PLYX_TRY(field(message, "payload", true));  // required; taken whole below
  call.headers = PLYX_TRY(optionHeaders(message));
  call.invokeKey = PLYX_TRY(stringField(message, "__SHELL_INVOKE_KEY__"));
  // operator[] would insert a null for a missing key, which the presence check above rules out.
  // The move spares a large payload a copy, and nothing reads it from `message` afterwards.
  call.body = BridgeBody(std::move(message["payload"]));
  call.pageAddress = std::move(frameAddress);
  return call;
}

void handlePostedMessage(const BridgeCore& core, const ShellHandle& shell, std::shared_ptr<ShellWebView> webview,
                         platform::ScriptMessage message) {
  if (!webview) return;
  auto call = readPostedMessage(message.body, std::move(message.frameUrl));
  // Serialising the message makes it a quoted, escaped literal; it can repeat text from the page,
  // whose quotes or line breaks would otherwise break the script.
  if (!call) {
    (void)evaluateInPage(shell, webview, "console.error(" + toJsonText(json(call.error().message)) + ")");
    return;
  }
  // The responder takes the web view as a weak_ptr, so holding an unanswered responder does not
  // keep the view alive.
  dispatchCall(core, shell, webview, std::move(*call), messageResponder(shell, webview));
}

}  // namespace plyx::bridge
