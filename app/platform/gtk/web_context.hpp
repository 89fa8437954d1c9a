#pragma once
// The engine context web views share: persistent website data in folders named
// by the application under the XDG data and cache folders, persistent cookies,
// the `ipc` scheme, no downloads, spell checking in the user's languages,
// the app's notification permission, and the web-content sandbox when asked.

#include <webkit2/webkit2.h>

#include <string>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// `appOrigin` is the origin whose notification answer the context keeps;
// `sandboxed`: web content runs in the engine's sandbox (checked by checkSandbox).
GObjectPtr<WebKitWebContext> makeWebContext(const std::string& dataFolderName, bool incognito,
                                            const std::string& appOrigin, bool sandboxed);

}  // namespace plyx::gtk
