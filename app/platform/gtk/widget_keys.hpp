#pragma once
// Names under which the backend's widgets find each other (g_object_set_data keys).

namespace plyx::gtk {

// On a GtkWindow: its WebKitWebView, the target of the Edit menu's commands.
inline constexpr const char* windowWebViewKey = "plyx-web-view";

}  // namespace plyx::gtk
