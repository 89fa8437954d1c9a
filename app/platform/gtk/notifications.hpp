#pragma once
// Web notifications. The app's own origin (judged by the page committed in
// the web view, as for the camera) is asked once, with a plain yes/no
// question; the answer is kept in the shell's configuration folder and handed
// to the engine whenever it starts a web process, so the page knows it before
// it asks. Any other origin is denied without a question. Once allowed, the
// engine itself sends the notifications to the desktop's notification server;
// the shell brings its window forward when one is clicked and closes those
// still shown when the web view goes.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/platform/gtk/gobject_ptr.hpp"

namespace plyx::gtk {

// Gives `context` the answer kept for `appOrigin` under the configuration
// folder `folderName` (no folder: an answer lasts as long as the context).
void prepareNotifications(WebKitWebContext* context, const std::string& folderName, const std::string& appOrigin);

// Takes a notification permission request; false for any other kind. A
// question asked is added to `prompts`; a question ended by the shell (another
// page committed) or dismissed denies without being remembered.
bool answerNotificationPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                                  const std::string& committedAddress, const std::string& appOrigin,
                                  const std::string& productName, std::vector<GObjectPtr<GtkWidget>>& prompts);

// The notifications a web view has shown that are still on the desktop.
class ShownNotifications {
 public:
  explicit ShownNotifications(GtkWindow* window) : window_(window) {}
  ~ShownNotifications();  // closes them
  ShownNotifications(const ShownNotifications&) = delete;
  ShownNotifications& operator=(const ShownNotifications&) = delete;

  // For the web view's show-notification: follows the notification and lets the engine show it.
  void shown(WebKitNotification* notification);

 private:
  static void onClicked(WebKitNotification*, gpointer self);
  static void onClosed(WebKitNotification*, gpointer self);
  struct Entry {
    GObjectPtr<WebKitNotification> notification;
    SignalConnection clicked;
    SignalConnection closed;
  };
  GtkWindow* window_;
  std::vector<Entry> entries_;
};

}  // namespace plyx::gtk
