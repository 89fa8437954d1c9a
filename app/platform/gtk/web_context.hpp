#pragma once
// The engine context web views share: persistent website data in folders named
// by the application under the XDG data and cache folders, persistent cookies,
// the `ipc` scheme, and no downloads.

#include <webkit2/webkit2.h>

#include <string>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

GObjectPtr<WebKitWebContext> makeWebContext(const std::string& dataFolderName, bool incognito);

}  // namespace plyx::gtk
