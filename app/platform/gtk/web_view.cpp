/*
 * Puts one web view into a shell window and steers its loads until a page or an error page shows.
 * Creation builds the view, connects the signals and starts the shell's own load; the handlers
 * then report what happens to guard_, whose answer carryOut turns into nothing, a reload or the
 * error page. A stall timer runs beside a guarded load until it commits or fails for good.
 * Certificate errors take a separate path through trust_, which may start the load again. The
 * handlers and callbacks hold a raw pointer to the object, so the destructor has to withdraw them
 * before the members go.
 */
#include "app/platform/gtk/web_view.hpp"

#include <cmath>
#include <utility>

#include "app/platform/gtk/frame_trust.hpp"
#include "app/platform/gtk/developer_tools.hpp"
#include "app/platform/gtk/ipc_messages.hpp"
#include "app/platform/gtk/notifications.hpp"
#include "app/platform/gtk/page_permissions.hpp"
#include "app/platform/gtk/widget_keys.hpp"

namespace plyx::gtk {
namespace {

// Names the widget data that leads from a view back to its owner. It is a plain pointer without
// ownership, set in create and cleared in the destructor.
constexpr const char* selfKey = "plyx-shell-web-view";

std::string hostOf(const char* address) {
  GUri* uri = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!uri) return {};
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return host;
}

bool parses(const char* address) {
  // Null and empty are ruled out first, so allowNavigation is never handed a null target to turn
  // into a string.
  return address && *address && g_uri_is_valid(address, G_URI_FLAGS_PARSE_RELAXED, nullptr);
}

// A load that ended because another took its place (a new load, a stop, or a
// response the policy decision turned away), not because it went wrong.
bool replacedLoad(const GError* error) {
  // g_error_matches answers FALSE for a null error, so onLoadFailed can pass its error on
  // unchecked.
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Above the page, until closed: pages run, but without the sandbox.
void packSandboxInfoBar(GtkBox* content, const std::string& missing) {
  auto* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  const std::string text = "Pages run without the web content sandbox: " + missing + ".";
  auto* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* closed, gint, gpointer) {
                     // Closing only hides the bar; it stays a child of the box and goes away with
                     // it.
                     gtk_widget_hide(GTK_WIDGET(closed));
                   }),
                   nullptr);
  gtk_widget_show_all(bar);
  gtk_box_pack_start(content, bar, FALSE, FALSE, 0);
}

platform::ErrorNotice sandboxRefusal(const std::string& missing, const std::string& productName) {
  return {productName + " cannot protect this computer from web content",
          "Pages are shown only inside the web content sandbox, which cannot run here: " + missing +
              ". Ask your administrator to make it available."};
}

}  // namespace

// The order of the steps matters: scripts are added before the view exists, so the first document
// already gets them, and the load comes last, when signals, drop target and error panel are in
// place. Callbacks may keep the raw pointer because the object stays at its heap address when the
// unique_ptr is moved to the caller.
Result<std::unique_ptr<GtkShellWebView>> GtkShellWebView::create(GtkShellWindow& window, WebKitWebContext* context,
                                                                const platform::WebViewOptions& options,
                                                                std::shared_ptr<const TlsTrust> trust, bool developerTools,
                                                                const SandboxNotice& sandbox) {
  GtkWindow* gtkWindow = window.gtkWindow();
  if (!gtkWindow) return fail("the window has been destroyed");
  std::unique_ptr<GtkShellWebView> self(new GtkShellWebView(options));
  self->trust_ = std::move(trust);
  if (self->trust_) self->frameTrust_ = std::make_unique<FrameTrust>(self->trust_);
  self->window_ = gtkWindow;
  self->notifications_ = std::make_unique<ShownNotifications>(gtkWindow);

  self->contentManager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* manager = self->contentManager_.get();
  installIpcMessageChannel(manager);
  for (const auto& source : options.userScripts) {
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  self->view_ = GObjectPtr<WebKitWebView>::retain(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, options.javascriptEnabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Builds with an extra CA are for tests and demos: the engine's stand-in
  // camera and microphone let a page's capture requests be tried on a machine
  // without devices.
  if (self->trust_) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (options.userAgent) webkit_settings_set_user_agent(settings, options.userAgent->c_str());
  if (developerTools) attachDeveloperTools(view);

  g_object_set_data(G_OBJECT(view), selfKey, self.get());
  g_object_set_data(G_OBJECT(gtkWindow), windowWebViewKey, view);
  self->connectSignals();
  if (options.dragDropEnabled) {
    auto* raw = self.get();
    self->fileDrop_ = std::make_unique<FileDropTarget>(GTK_WIDGET(view), [raw](const platform::FileDrag& drag) {
      if (raw->options_.handlers.fileDrag) raw->options_.handlers.fileDrag(drag);
    });
  }

  // Packed before the view because the box lays out its children in the order of these calls,
  // which puts the bar ahead of the page. The error-page choice only fills refusal_;
  // startShellLoad acts on it.
  if (sandbox.show == SandboxNotice::Show::InfoBar) packSandboxInfoBar(window.contentBox(), sandbox.missing);
  if (sandbox.show == SandboxNotice::Show::ErrorPage) self->refusal_ = sandboxRefusal(sandbox.missing, options.productName);
  gtk_box_pack_start(window.contentBox(), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  auto* raw = self.get();
  // Must exist before startShellLoad, which shows this panel at once when refusal_ is set.
  self->errorPanel_ = std::make_unique<ErrorPanel>(window.contentBox(), GTK_WIDGET(view), [raw] { raw->retry(); });
  self->startShellLoad(options.url, false);
  return self;
}

void GtkShellWebView::connectSignals() {
  auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
    // Every handler gets this as its data. The network monitor is shared by the whole process and
    // outlives the view, so its connection in particular must end with the object; connections_
    // keeps the instance and handler id of each for that.
    connections_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
  };
  auto* view = view_.get();
  connect(view, "decide-policy", G_CALLBACK(onDecidePolicy));
  connect(view, "create", G_CALLBACK(onCreate));
  connect(view, "load-changed", G_CALLBACK(onLoadChanged));
  connect(view, "load-failed", G_CALLBACK(onLoadFailed));
  connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors));
  connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated));
  connect(view, "permission-request", G_CALLBACK(onPermission));
  connect(view, "run-file-chooser", G_CALLBACK(onFileChooser));
  connect(view, "print", G_CALLBACK(onPrint));
  connect(view, "show-notification", G_CALLBACK(onShowNotification));
  connect(contentManager_.get(), "script-message-received::ipc", G_CALLBACK(onScriptMessage));
  connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(onNetworkChanged));
}

GtkShellWebView::~GtkShellWebView() {
  // First everything that could still call into this object is ended: the timer, the panel's retry
  // button, the drop target and the signal handlers. Only then is the widget taken apart, so that
  // removing it cannot run a handler on a half-destroyed object.
  cancelStallTimer();
  notifications_.reset();
  errorPanel_.reset();
  fileDrop_.reset();
  connections_.clear();
  auto* view = view_.get();
  g_object_set_data(G_OBJECT(view), selfKey, nullptr);
  // The widget is gone already when its window was destroyed first.
  if (auto* parent = gtk_widget_get_parent(GTK_WIDGET(view))) {
    // Looked up before the removal below, since a widget without a parent is its own toplevel. The
    // window's entry is cleared only if it still names this view, so another view registered there
    // since keeps its place.
    auto* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (g_object_get_data(G_OBJECT(toplevel), windowWebViewKey) == view)
      g_object_set_data(G_OBJECT(toplevel), windowWebViewKey, nullptr);
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
  }
}

GtkShellWebView* GtkShellWebView::from(WebKitWebView* view) {
  return view ? static_cast<GtkShellWebView*>(g_object_get_data(G_OBJECT(view), selfKey)) : nullptr;
}

void GtkShellWebView::evaluateScript(std::string script) {
  // The length is passed along, so the script needs no terminator. With no callback given, neither
  // its result nor an exception it throws is reported back.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWebView::reload() { webkit_web_view_reload(view_.get()); }

std::string GtkShellWebView::url() const {
  const char* address = webkit_web_view_get_uri(view_.get());
  return address ? address : "";
}

Result<platform::PhysicalRect> GtkShellWebView::bounds() const {
  auto* widget = GTK_WIDGET(view_.get());
  auto* toplevel = gtk_widget_get_toplevel(widget);
  // A view taken out of its window counts as its own toplevel, so the parent is tested as well as
  // the window type.
  if (!gtk_widget_get_parent(widget) || !GTK_IS_WINDOW(toplevel)) return fail("the web view is not in a window");
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  const double scale = gtk_widget_get_scale_factor(widget);
  // GTK measures in logical pixels. At scale 2, a view at (0, 40) sized 800 by 600 gives position
  // (0, 80) and size 1600 by 1200. Negative sizes are raised to 0 before the cast, which would
  // otherwise turn them into huge unsigned numbers.
  auto physical = [scale](double v) { return std::lround(v * scale); };
  return platform::PhysicalRect{
      {static_cast<std::int32_t>(physical(x)), static_cast<std::int32_t>(physical(y))},
      {static_cast<std::uint32_t>(physical(std::max(0, allocation.width))),
       static_cast<std::uint32_t>(physical(std::max(0, allocation.height)))}};
}

// Returning TRUE tells the engine that the decision is made here, now or later; FALSE would leave
// it to the engine's default.
gboolean GtkShellWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Without a handler, every address that parses is allowed. One that does not parse is
      // refused without asking the handler.
      const bool allowed = parses(target) && (!self->options_.handlers.allowNavigation ||
                                              self->options_.handlers.allowNavigation(target));
      if (!allowed) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!self->frameTrust_) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // The decision is retained so that it is still valid whenever the callback runs: WebKit lets
      // it be settled after this handler has returned TRUE. frameTrust_ exists only when there is
      // an extra CA; otherwise the navigation was let through above.
      self->frameTrust_->beforeNavigation(
          webkit_web_view_get_context(self->view_.get()), target,
          [held = GObjectPtr<WebKitPolicyDecision>::retain(decision)] { webkit_policy_decision_use(held.get()); });
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No new-window handler: such links open nothing and the page stays.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Never a download. A body the engine cannot show would, if used, be
      // rendered here as raw text; stopping it ends that load with the page
      // left as it was, which is what letting it through amounts to elsewhere.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // A server error page on the shell's own load is replaced by the
      // shell's error page, which offers Retry; later ones are the page's.
      if (self->guard_.guarding() && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        const auto status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
        const auto action = self->guard_.answered(static_cast<int>(status));
        if (action == platform::LoadGuard::Action::ShowError) {
          // Ignoring the response ends the load with a "frame load interrupted" error.
          // replacedLoad recognises it, so onLoadFailed reports it to the guard as a replaced load
          // and not as a fresh failure.
          webkit_policy_decision_ignore(decision);
          self->carryOut(action);
          return TRUE;
        }
      }
      if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* GtkShellWebView::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // `window.open` gets null; no window is made
}

void GtkShellWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  const char* address = webkit_web_view_get_uri(view);
  const std::string url = address ? address : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Both flags describe the current load only. One that fails before it commits runs started,
      // failed, finished: committed_ is still false at the end, so no Finished stage is reported
      // for it.
      self->committed_ = false;
      self->failed_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->committed_ = true;
      // From here the new document is in place. Its address becomes the one permission requests
      // are judged by, prompts opened for the previous page are ended, and with the commit the
      // stall timer and the error panel have done their work.
      self->committedAddress_ = url;
      endPrompts(self->prompts_);
      self->guard_.committed();
      self->cancelStallTimer();
      self->errorPanel_->hide();
      if (self->options_.handlers.pageLoad) self->options_.handlers.pageLoad(platform::PageLoadStage::Started, url);
      break;
    case WEBKIT_LOAD_FINISHED:
      // A load that became a download (or failed) also ends with "finished", for
      // the page that stayed: only a committed, unfailed load is a page load.
      if (self->committed_ && !self->failed_ && self->options_.handlers.pageLoad)
        self->options_.handlers.pageLoad(platform::PageLoadStage::Finished, url);
      self->committed_ = false;
      break;
    default: break;
  }
}

gboolean GtkShellWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  self->failed_ = true;
  // Refused certificates are seen by onTlsErrors, which runs before this handler and leaves its
  // verdict in tlsRefused_; other handshake errors show only in the error's domain. Either way the
  // notice can tell an insecure server from one that cannot be reached.
  const bool insecure = self->tlsRefused_ || (error && error->domain == G_TLS_ERROR);
  const auto action = self->guard_.failed(
      insecure ? platform::LoadProblem::Insecure : platform::LoadProblem::Unreachable, replacedLoad(error));
  self->carryOut(action);
  // While the shell's error page is up, the engine's never shows.
  return self->errorPanel_->shown() ? TRUE : FALSE;
}

gboolean GtkShellWebView::onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                      GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  const std::string host = hostOf(uri);
  // Without an extra CA every certificate error is final. With one, an empty host or a chain that
  // does not lead to that CA is refused just the same.
  if (!self->trust_ || !self->trust_->trusts(certificate, host)) {
    self->tlsRefused_ = true;
    return FALSE;  // the load fails; on the shell's own load, its error page says why
  }
  auto& allowed = self->allowedFor(host, certificate);
  // The allowance reaches the network process on its own: a load started at
  // once can still meet the old verdict. A few later loads are tried; should
  // the engine refuse the certificate after that, its error stands.
  constexpr int maxLoads = 3;
  // With a limit of 3, the first error loads again at once, the second after 250 ms and the third
  // after 500 ms. A fourth finds loads at 3 and gives up, so a certificate the engine keeps
  // refusing cannot cause an endless loop.
  if (allowed.loads >= maxLoads) {
    self->tlsRefused_ = true;
    return FALSE;
  }
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
  if (allowed.loads++ == 0) {
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  // The view may be destroyed during the wait, so the timer holds it weakly and does nothing if it
  // has gone. GLib requires a weak reference to stay at one address, hence the heap; the destroy
  // notify frees it whether the timer fired or was removed.
  struct Retry {
    GWeakRef view;
    std::string uri;
  };
  auto* retry = new Retry{{}, uri};
  g_weak_ref_init(&retry->view, view);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250u * static_cast<guint>(allowed.loads - 1),
      [](gpointer data) -> gboolean {
        auto* retry = static_cast<Retry*>(data);
        if (auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(&retry->view))) {
          webkit_web_view_load_uri(target, retry->uri.c_str());
          g_object_unref(target);
        }
        return G_SOURCE_REMOVE;
      },
      retry,
      [](gpointer data) {
        auto* retry = static_cast<Retry*>(data);
        g_weak_ref_clear(&retry->view);
        delete retry;
      });
  return TRUE;
}

// Finds or adds the count of loads for one pair of host and certificate, so a server that changes
// its certificate starts again from 0. Use the reference before the next call, as adding an entry
// may move the others.
GtkShellWebView::AllowedCertificate& GtkShellWebView::allowedFor(const std::string& host,
                                                                 GTlsCertificate* certificate) {
  for (auto& allowed : allowedCertificates_)
    if (allowed.host == host && g_tls_certificate_is_same(allowed.certificate.get(), certificate)) return allowed;
  return allowedCertificates_.emplace_back(
      AllowedCertificate{host, GObjectPtr<GTlsCertificate>::retain(certificate), 0});
}

void GtkShellWebView::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  // Reloaded, up to a few times in a short while; a page that keeps crashing
  // gets the error page instead of a crash loop.
  const auto action = self->guard_.webProcessEnded(platform::LoadGuard::Clock::now());
  // Here a reload is not left to carryOut, which would load guardedUri_, possibly still the start
  // address; the user should return to the page that crashed.
  if (action != platform::LoadGuard::Action::Reload) return self->carryOut(action);
  const char* current = webkit_web_view_get_uri(view);
  // Remembered so that if this reload stalls, carryOut loads the same page again. The start
  // address stands in when the view has no address yet.
  self->guardedUri_ = current && *current ? current : self->options_.url;
  self->tlsRefused_ = false;
  self->armStallTimer();
  webkit_web_view_reload(view);
}

// Begins a load the guard watches: the first one and each retry. A sandbox refusal ends it before
// anything is requested, so retrying then only brings back the same notice.
void GtkShellWebView::startShellLoad(const std::string& uri, bool retry) {
  if (refusal_) {
    errorPanel_->show(*refusal_);
    return;
  }
  // The guard, the address and the flag are reset before the engine is asked to load, so that no
  // signal from the new load is judged by what the last one left behind.
  guard_.shellLoadBegins(retry);
  guardedUri_ = uri;
  tlsRefused_ = false;
  armStallTimer();
  webkit_web_view_load_uri(view_.get(), uri.c_str());
}

void GtkShellWebView::carryOut(platform::LoadGuard::Action action) {
  switch (action) {
    case platform::LoadGuard::Action::None: return;
    case platform::LoadGuard::Action::Reload:
      // The stalled load is stopped first; its cancellation is not a failure.
      webkit_web_view_stop_loading(view_.get());
      tlsRefused_ = false;
      armStallTimer();
      webkit_web_view_load_uri(view_.get(), guardedUri_.c_str());
      return;
    case platform::LoadGuard::Action::ShowError: return showError();
  }
}

// Cancels the previous timer first, so at most one is pending and the full commitLimit counts from
// the latest load.
void GtkShellWebView::armStallTimer() {
  cancelStallTimer();
  stallTimer_ = g_timeout_add_seconds(
      static_cast<guint>(platform::LoadGuard::commitLimit.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShellWebView*>(data);
        // Cleared before carryOut, which may arm a new timer: clearing afterwards would lose the
        // new id, and keeping the old one would make cancelStallTimer remove the source that is
        // running right now.
        self->stallTimer_ = 0;
        self->carryOut(self->guard_.stalled());
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellWebView::cancelStallTimer() {
  // The id is zeroed in the same step, so a second call does nothing; GLib logs a critical message
  // when asked to remove an id that no longer exists.
  if (stallTimer_) g_source_remove(std::exchange(stallTimer_, 0u));
}

void GtkShellWebView::showError() {
  // Without this the timer could still fire and start a reload behind the error page.
  cancelStallTimer();
  webkit_web_view_stop_loading(view_.get());
  errorPanel_->show(platform::noticeFor(guard_.problem(), guard_.status(), options_.productName));
}

void GtkShellWebView::retry() {
  errorPanel_->showRetrying();
  // Goes back to the start address from the options, not to guardedUri_, which may name a later
  // page after a crash.
  startShellLoad(options_.url, true);
}

void GtkShellWebView::onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  // The network is back: a start that could not reach the server tries again by itself.
  if (available && self->errorPanel_->shown() && self->guard_.problem() == platform::LoadProblem::Unreachable &&
      g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL)
    self->retry();
}

gboolean GtkShellWebView::onPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  // Asked in turn: the second function sees the request only if the first did not handle it. Both
  // get the last committed address, not the view's current one, which may already name a page that
  // is still loading.
  return answerNotificationPermission(view, request, self->committedAddress_, self->options_.appOrigin,
                                      self->options_.productName, self->prompts_) ||
         answerPermission(view, request, self->committedAddress_, self->options_.appOrigin, self->prompts_);
}

gboolean GtkShellWebView::onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  static_cast<GtkShellWebView*>(data)->notifications_->shown(notification);
  return FALSE;  // the engine sends it to the desktop
}

gboolean GtkShellWebView::onFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  runFileChooser(view, request);
  // Tells the engine that the request is handled, so it opens no chooser of its own.
  return TRUE;
}

// Printing is not among what a page may do: the bridge's window.print is
// refused, and a frame's print (which the bridge does not reach) opens nothing.
gboolean GtkShellWebView::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void GtkShellWebView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkShellWebView*>(data);
  if (!self->options_.handlers.ipcMessage) return;
  // A result that ipcMessageOf cannot turn into a message is dropped without an answer.
  if (auto message = ipcMessageOf(result)) self->options_.handlers.ipcMessage(std::move(*message));
}

}  // namespace plyx::gtk
