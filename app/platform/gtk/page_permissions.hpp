#pragma once
// What the page asks of the user: camera and microphone, and files for a file input.

#include <webkit2/webkit2.h>

#include <string>

namespace plyx::gtk {

// Camera and microphone: granted to the application's own origin (same scheme,
// host and port), asked with a yes/no dialog for any other. Other permission
// kinds are left to the engine's default. Returns whether it took the request.
bool answerPermission(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& appOrigin);

// Opens the desktop's file chooser for a file input; the choice (or none) goes back to the page.
void runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request);

// Scheme, host and port of two addresses agree (default ports filled in).
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace plyx::gtk
