#pragma once
// The web inspector of a developer build (PLYX_DEVELOPER_BUILD): opened with
// Ctrl+Shift+I or F12. Release builds have neither the inspector nor the keys.

#include <webkit2/webkit2.h>

namespace plyx::gtk {

// Turns the inspector on for `view` and binds its keys (developer builds only).
void attachDeveloperTools(WebKitWebView* view);

}  // namespace plyx::gtk
