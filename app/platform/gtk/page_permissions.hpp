#pragma once
// What the page asks of the user: camera and microphone, and files for a file input.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// Camera and microphone: granted without asking only when the page committed
// in the web view (`committedAddress`, never the address of a navigation
// still in flight) is the application's own origin (same scheme, host and
// port); asked with a yes/no dialog for any other. The engine lets a frame of
// another origin ask only when the page delegated the device to it. Screen
// capture is always asked, by name. Other permission kinds are left to the
// engine's default. Returns whether it took the request.
// A question asked is added to `prompts`.
bool answerPermission(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& committedAddress,
                      const std::string& appOrigin, std::vector<GObjectPtr<GtkWidget>>& prompts);

// Questions still open for the page that asked them are cancelled (denied) once
// another page commits: the answer could only reach a page that is gone.
void endPrompts(std::vector<GObjectPtr<GtkWidget>>& prompts);

// Opens the desktop's file chooser for a file input; the choice (or none) goes back to the page.
void runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request);

// Scheme, host and port of two addresses agree (default ports filled in).
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace plyx::gtk
