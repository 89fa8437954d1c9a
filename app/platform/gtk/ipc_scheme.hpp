#pragma once
// The `ipc` custom scheme: requests go to the owning web view's handler with
// method, address, headers and body; the answer may come later, from any thread.

#include <webkit2/webkit2.h>

namespace plyx::gtk {

inline constexpr const char* ipcScheme = "ipc";

// Registers the scheme on the context, secure (so https pages may fetch it)
// and CORS-enabled.
void registerIpcScheme(WebKitWebContext* context);

}  // namespace plyx::gtk
