#include "app/platform/gtk/ipc_messages.hpp"

#include <cstring>
#include <string>

namespace plyx::gtk {
namespace {

constexpr const char* relayWorld = "plyx-ipc-relay";

// The page's side: a frozen object whose sender cannot be redirected later,
// because it holds its own references to the DOM functions it uses.
constexpr const char* pageScript = R"js((() => {
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent;
  const bareObject = Object.create.bind(Object, null);
  const target = document;
  // The text holds the invoke key: it passes no page-replaceable function
  // (Function.prototype.call, say) and no object whose prototype the page owns.
  const ipc = Object.freeze({
    postMessage(message) {
      if (typeof message !== 'string') return;
      const init = bareObject();
      init.detail = message;
      apply(dispatch, target, [new Event('plyx-ipc-message', init)]);
    },
  });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false, enumerable: false });
})();)js";

// The relay, in the isolated world of the top frame. The frame address is read
// here, where the page cannot replace `location` or the handler.
//
// The message holds the page's invoke key, so no page listener may see the
// event. Listeners of every world share one list per node, in the order they
// were added, and this script runs at document start before any page script.
// So the relay listens in the capture phase on `window`, the first node of the
// event's path, as the first listener there, and stops the event dead: no
// listener after it, on window or document, in either phase, ever runs.
constexpr const char* relayScript = R"js((() => {
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('plyx-ipc-message', (event) => {
    // Only the sender dispatches on the document itself; events of this name
    // that the page raises on its own elements are left alone.
    if (event.target !== document) return;
    event.stopImmediatePropagation();
    const text = event.detail;
    if (typeof text !== 'string') return;
    handler.postMessage(location.href + '\n' + text);
  }, true);
})();)js";

}  // namespace

void installIpcMessageChannel(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "ipc", relayWorld);
  auto* relay = webkit_user_script_new_for_world(relayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, relayWorld, nullptr,
                                                 nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
  auto* page = webkit_user_script_new(pageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);
}

std::optional<platform::ScriptMessage> ipcMessageOf(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  gchar* text = jsc_value_to_string(value);
  if (!text) return std::nullopt;
  // A serialised URL holds no line break, so the first one ends the address.
  const char* split = std::strchr(text, '\n');
  std::optional<platform::ScriptMessage> message;
  if (split) message = platform::ScriptMessage{std::string(split + 1), std::string(text, static_cast<std::size_t>(split - text))};
  g_free(text);
  return message;
}

}  // namespace plyx::gtk
