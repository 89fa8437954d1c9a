/*
 * Decides whether the app's origin may show notifications, and follows those that were shown.
 * prepareNotifications hangs a PermissionState on the web context, and that state feeds both the
 * engine's start-up signal and later requests from pages. A request is answered at once when the
 * answer is known; otherwise it waits for one dialog, whose response settles all waiting requests
 * together. ShownNotifications separately keeps a reference and two signal connections for each
 * notification on display.
 */
#include "app/platform/gtk/notifications.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/platform/gtk/page_permissions.hpp"
#include "app/platform/gtk/toplevel_window.hpp"
#include "app/platform/notification_answer.hpp"

namespace plyx::gtk {
namespace {

constexpr const char* stateKey = "plyx-notification-permission";

// What a context knows about the app origin's permission, and the question open for it.
struct PermissionState {
  // Unset when no configuration folder was given; the answer is then not written to disk.
  std::optional<std::filesystem::path> file;
  std::string appOrigin;
  // Three states: unset means the user has not decided and may be asked, while true and false are
  // used without a dialog.
  std::optional<bool> allowed;
  // The open dialog, or null. While it is set, further requests join the waiting list instead of
  // opening another.
  GtkWidget* question = nullptr;
  GObjectPtr<WebKitWebView> askingView;  // where the keyboard goes back to once answered
  std::vector<GObjectPtr<WebKitPermissionRequest>> waiting;
};

// The state belongs to the context, so views sharing a context share one answer and one question.
// Null if prepareNotifications was not called for that context.
PermissionState* stateOf(WebKitWebView* view) {
  auto* context = webkit_web_view_get_context(view);
  return context ? static_cast<PermissionState*>(g_object_get_data(G_OBJECT(context), stateKey)) : nullptr;
}

// Each new web process learns the answer before any page runs in it.
void onInitializePermissions(WebKitWebContext* context, gpointer data) {
  auto* state = static_cast<PermissionState*>(data);
  if (!state->allowed) return;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(state->appOrigin.c_str());
  GList* origins = g_list_append(nullptr, origin);
  // The origin goes into exactly one of the two lists, allowed or denied. With no answer the
  // function has already returned, so the origin stays in neither and the page can still ask.
  webkit_web_context_initialize_notification_permissions(context, *state->allowed ? origins : nullptr,
                                                         *state->allowed ? nullptr : origins);
  // Frees the list nodes alone; the origin has its own reference, dropped next.
  g_list_free(origins);
  webkit_security_origin_unref(origin);
}

void onAnswer(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<PermissionState*>(data);
  const bool allowed = response == GTK_RESPONSE_YES;
  // Only the user's yes or no is an answer to keep; a question closed
  // otherwise is asked again next time.
  if (response == GTK_RESPONSE_YES || response == GTK_RESPONSE_NO) {
    // Set before the waiting requests are answered, so a request arriving from here on is settled
    // from the stored value.
    state->allowed = allowed;
    if (state->file) (void)platform::saveNotificationAnswer(*state->file, {state->appOrigin, allowed});
  }
  // The list is swapped for an empty one first, so the loop runs over its own copy. Any response
  // other than yes denies them, including the cancel sent by endPrompts.
  for (auto& request : std::exchange(state->waiting, {})) {
    if (allowed) webkit_permission_request_allow(request.get());
    else webkit_permission_request_deny(request.get());
  }
  // Cleared before the dialog is destroyed, so that the state does not keep a pointer to a dead
  // widget and a later request can open a new question.
  state->question = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The page had the keyboard when it asked; it gets it back.
  if (auto view = std::exchange(state->askingView, {}); view && gtk_widget_get_realized(GTK_WIDGET(view.get())))
    gtk_widget_grab_focus(GTK_WIDGET(view.get()));
}

}  // namespace

// Call once for each context, before its first web process starts: the signal handler holds a bare
// pointer to the state, which the context owns and deletes when it is finalized or the data is
// replaced.
void prepareNotifications(WebKitWebContext* context, const std::string& folderName, const std::string& appOrigin) {
  auto* state = new PermissionState{};
  state->appOrigin = appOrigin;
  if (!folderName.empty()) state->file = platform::notificationAnswerFile(folderName);
  if (state->file && !appOrigin.empty()) state->allowed = platform::loadNotificationAnswer(*state->file, appOrigin);
  g_object_set_data_full(G_OBJECT(context), stateKey, state,
                         [](gpointer data) { delete static_cast<PermissionState*>(data); });
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(onInitializePermissions), state);
}

bool answerNotificationPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                                  const std::string& committedAddress, const std::string& appOrigin,
                                  const std::string& productName, std::vector<GObjectPtr<GtkWidget>>& prompts) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return false;
  auto* state = stateOf(view);
  // A page of another origin, or a view with no committed page, is denied here. The result is
  // still true, because the request has been dealt with.
  if (!state || appOrigin.empty() || committedAddress.empty() || !sameOrigin(committedAddress, appOrigin)) {
    webkit_permission_request_deny(request);
    return true;
  }
  if (state->allowed) {
    if (*state->allowed) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return true;
  }
  // Queued before the check for an open question, so the dialog already on screen answers this
  // request too. The reference keeps the request alive until then.
  state->waiting.push_back(GObjectPtr<WebKitPermissionRequest>::retain(request));
  if (state->question) return true;  // one question answers every request waiting for it
  auto* dialog = gtk_message_dialog_new(toplevelWindowOf(GTK_WIDGET(view)), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "Allow %s to show notifications?",
                                        productName.c_str());
  state->question = dialog;
  state->askingView = GObjectPtr<WebKitWebView>::retain(view);
  g_signal_connect(dialog, "response", G_CALLBACK(onAnswer), state);
  // Lets endPrompts cancel the question when another page commits; the reference keeps the
  // widget's memory valid even after onAnswer destroys it.
  prompts.push_back(GObjectPtr<GtkWidget>::retain(dialog));
  gtk_widget_show(dialog);
  return true;
}

ShownNotifications::~ShownNotifications() {
  // Both handlers are disconnected before the close, because closing emits "closed" and onClosed
  // would then work on an object being destroyed.
  for (auto& entry : std::exchange(entries_, {})) {
    entry.clicked.disconnect();
    entry.closed.disconnect();
    webkit_notification_close(entry.notification.get());
  }
}

void ShownNotifications::shown(WebKitNotification* notification) {
  // The handlers get this object as their data, so their connections are kept in the entry and can
  // be cut before the object goes.
  Entry entry{GObjectPtr<WebKitNotification>::retain(notification), {}, {}};
  entry.clicked = SignalConnection(notification, g_signal_connect(notification, "clicked", G_CALLBACK(onClicked), this));
  entry.closed = SignalConnection(notification, g_signal_connect(notification, "closed", G_CALLBACK(onClosed), this));
  entries_.push_back(std::move(entry));
}

void ShownNotifications::onClicked(WebKitNotification*, gpointer data) {
  auto* self = static_cast<ShownNotifications*>(data);
  if (self->window_) gtk_window_present(self->window_);
}

void ShownNotifications::onClosed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<ShownNotifications*>(data);
  // Its last reference here may go only after the signal that reports the close.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
                  g_object_ref(notification), g_object_unref);
  std::erase_if(self->entries_, [&](const Entry& entry) { return entry.notification.get() == notification; });
}

}  // namespace plyx::gtk
