/*
 * Answers a page's requests for camera, microphone and screen, and runs the file chooser for its
 * file inputs. Addresses are reduced to scheme, host and port, and that comparison decides between
 * an immediate grant and a dialog. Both dialogs are asynchronous: the function returns once the
 * dialog is shown, and the response handler answers the engine later, so each request is kept
 * referenced until then. Open permission dialogs are also listed in the caller's prompts, through
 * which endPrompts can cancel them.
 */
#include "app/platform/gtk/page_permissions.hpp"

#include <optional>
#include <tuple>

#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/gtk/toplevel_window.hpp"

namespace plyx::gtk {
namespace {

using Origin = std::tuple<std::string, std::string, int>;

// Path, query and user info are left out, so they do not affect a comparison. An https address
// with host Example and no port gives {"https", "example", 443}. An address that does not parse
// gives nothing.
std::optional<Origin> originOf(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  int port = g_uri_get_port(uri);
  // Copied because both strings belong to the GUri, which is released just below.
  std::string lowerScheme = scheme ? scheme : "";
  std::string lowerHost = host ? host : "";
  g_uri_unref(uri);
  for (auto& c : lowerScheme) c = static_cast<char>(g_ascii_tolower(c));
  for (auto& c : lowerHost) c = static_cast<char>(g_ascii_tolower(c));
  // GUri reports a missing port as -1. Schemes other than http and https keep that value, which
  // originText treats as nothing to show.
  if (port < 0) port = lowerScheme == "https" ? 443 : lowerScheme == "http" ? 80 : -1;
  return Origin{lowerScheme, lowerHost, port};
}

// The origin as the user should see it in a question: two sites on one host
// differ only by their ports, so a port other than the scheme's own is shown.
std::string originText(const Origin& origin) {
  const auto& [scheme, host, port] = origin;
  const bool ownPort = port < 0 || (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  // A colon in the host means an IPv6 address; GUri returns it without brackets, and they are put
  // back so the port can be told apart from it.
  const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return scheme + "://" + shownHost + (ownPort ? "" : ":" + std::to_string(port));
}

void onPermissionAnswer(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitPermissionRequest*>(data);
  // Only an explicit yes allows; closing the dialog or the cancel from endPrompts denies.
  if (response == GTK_RESPONSE_YES) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  // Balances the reference taken when the handler was connected, so it must come after the answer.
  g_object_unref(request);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

std::string deviceWords(WebKitUserMediaPermissionRequest* request) {
  // Tested first, so that a screen request is named as such whatever the audio and video checks
  // would say.
  if (webkit_user_media_permission_is_for_display_device(request)) return "your screen";
  const bool audio = webkit_user_media_permission_is_for_audio_device(request);
  const bool video = webkit_user_media_permission_is_for_video_device(request);
  if (audio && video) return "your camera and microphone";
  return video ? "your camera" : "your microphone";
}

}  // namespace

bool sameOrigin(const std::string& a, const std::string& b) {
  auto left = originOf(a);
  auto right = originOf(b);
  // An address that does not parse matches nothing, not even itself.
  return left && right && *left == *right;
}

bool answerPermission(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& committedAddress,
                      const std::string& appOrigin, std::vector<GObjectPtr<GtkWidget>>& prompts) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  const std::string& address = committedAddress;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // Sharing the screen is never granted unasked, whoever asks.
  if (!webkit_user_media_permission_is_for_display_device(media) && !address.empty() &&
      sameOrigin(address, appOrigin)) {
    webkit_permission_request_allow(request);
    return true;
  }
  // The name shown is the origin if the address parses, the address as it stands if not, and "this
  // page" if there is none.
  std::string who = address.empty() ? "this page" : address;
  if (auto origin = originOf(address)) who = originText(*origin);
  auto* dialog = gtk_message_dialog_new(toplevelWindowOf(GTK_WIDGET(view)), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "Allow %s to use %s?",
                                        who.c_str(),
                                        deviceWords(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)).c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(onPermissionAnswer), g_object_ref(request));
  prompts.push_back(GObjectPtr<GtkWidget>::retain(dialog));
  gtk_widget_show(dialog);
  return true;
}

void endPrompts(std::vector<GObjectPtr<GtkWidget>>& prompts) {
  // A prompt answered already was destroyed: only a visible one still waits.
  // Cancelled, not "no": the user gave no answer to remember.
  auto open = std::move(prompts);
  prompts.clear();
  for (auto& prompt : open)
    if (gtk_widget_get_visible(prompt.get())) gtk_dialog_response(GTK_DIALOG(prompt.get()), GTK_RESPONSE_CANCEL);
}

namespace {

// Lives from runFileChooser until the response. It holds the chooser because GTK does not keep
// native dialogs alive by itself.
struct ChooserState {
  GObjectPtr<WebKitFileChooserRequest> request;
  GObjectPtr<GtkFileChooserNative> chooser;
};

void onChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    GPtrArray* paths = g_ptr_array_new_with_free_func(g_free);
    for (GSList* it = files; it; it = it->next) g_ptr_array_add(paths, it->data);
    // Frees the list nodes only: the file name strings now belong to the array, which frees them
    // with g_free.
    g_slist_free(files);
    // The engine reads the array up to a null entry; g_free ignores that entry when the array is
    // released.
    g_ptr_array_add(paths, nullptr);
    webkit_file_chooser_request_select_files(state->request.get(), reinterpret_cast<const gchar* const*>(paths->pdata));
    g_ptr_array_unref(paths);
  } else {
    // The request is answered on this path too, so the page learns that nothing was chosen.
    webkit_file_chooser_request_cancel(state->request.get());
  }
  delete state;
}

}  // namespace

void runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request) {
  auto* chooser = gtk_file_chooser_native_new(nullptr, toplevelWindowOf(GTK_WIDGET(view)), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
  auto* state = new ChooserState{GObjectPtr<WebKitFileChooserRequest>::retain(request),
                                 GObjectPtr<GtkFileChooserNative>::adopt(chooser)};
  g_signal_connect(chooser, "response", G_CALLBACK(onChosen), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace plyx::gtk
