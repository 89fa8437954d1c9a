#pragma once
// The engine context web views share: persistent website data in folders named
// by the application under the XDG data and cache folders, persistent cookies,
// the `ipc` scheme, and no downloads.

#include <webkit2/webkit2.h>

#include <string>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// Starts finding out, on a thread of its own, whether the web-content sandbox
// can run here (bubblewrap making its namespaces takes tens of milliseconds),
// so the first web context does not wait for it on the main thread.
void startSandboxProbe();

GObjectPtr<WebKitWebContext> makeWebContext(const std::string& dataFolderName, bool incognito);

}  // namespace plyx::gtk
