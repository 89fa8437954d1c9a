#pragma once
// The `ipc` script message channel, top frame only, with the posting frame's address.
//
// The engine's script messages carry no frame or origin, and a handler in the
// page's own world is visible to every frame. So the handler lives in an
// isolated world whose relay script runs in the top frame only: the page's
// `window.ipc.postMessage(text)` raises a DOM event on its document, the relay
// (which the page's scripts cannot see or change) takes it before any page
// listener could, stops it there, and posts the text together with its own
// reading of `location.href`. A sub-frame has neither the handler nor a
// relay, and a cross-origin one cannot reach the top document to raise the
// event.

#include <webkit2/webkit2.h>

#include <optional>

#include "app/platform/web_view.hpp"

namespace plyx::gtk {

// Installs the relay, the handler and the page's `window.ipc`; call before the
// shell's own user scripts so `window.ipc` exists when they run.
void installIpcMessageChannel(WebKitUserContentManager* manager);

// The message the relay posted, or none if it is not one (not a string).
std::optional<platform::ScriptMessage> ipcMessageOf(WebKitJavascriptResult* result);

}  // namespace plyx::gtk
