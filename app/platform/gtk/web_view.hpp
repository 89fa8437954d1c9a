#pragma once
// A WebKitWebView as the shell's WebView, filling its window's content box.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/gtk/error_panel.hpp"
#include "app/platform/gtk/file_drop.hpp"
#include "app/platform/gtk/frame_trust.hpp"
#include "app/platform/gtk/gobject_ptr.hpp"
#include "app/platform/gtk/notifications.hpp"
#include "app/platform/gtk/tls_trust.hpp"
#include "app/platform/gtk/window.hpp"
#include "app/platform/load_guard.hpp"
#include "app/platform/web_view.hpp"

namespace plyx::gtk {

// What a web view shows about a web-content sandbox that cannot run: nothing,
// an info bar above the page, or the shell's error page instead of the page.
struct SandboxNotice {
  enum class Show { Nothing, InfoBar, ErrorPage } show = Show::Nothing;
  std::string missing;
};

class GtkShellWebView final : public platform::WebView {
 public:
  static Result<std::unique_ptr<GtkShellWebView>> create(GtkShellWindow& window, WebKitWebContext* context,
                                                        const platform::WebViewOptions& options,
                                                        std::shared_ptr<const TlsTrust> trust, bool developerTools,
                                                        const SandboxNotice& sandbox = {});
  ~GtkShellWebView() override;

  // The object behind a WebKitWebView made here, if it still exists.
  static GtkShellWebView* from(WebKitWebView* view);

  void evaluateScript(std::string script) override;
  void reload() override;
  std::string url() const override;
  Result<platform::PhysicalRect> bounds() const override;

  const platform::WebViewHandlers& handlers() const { return options_.handlers; }
  WebKitWebView* view() const { return view_.get(); }

 private:
  explicit GtkShellWebView(platform::WebViewOptions options) : options_(std::move(options)) {}
  void connectSignals();

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self);
  static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static gboolean onShowNotification(WebKitWebView*, WebKitNotification*, gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);

  // Loads the shell starts itself are watched (see LoadGuard).
  void startShellLoad(const std::string& uri, bool retry);
  void carryOut(platform::LoadGuard::Action action);
  void armStallTimer();
  void cancelStallTimer();
  void showError();
  void retry();

  platform::WebViewOptions options_;
  std::shared_ptr<const TlsTrust> trust_;
  std::unique_ptr<FrameTrust> frameTrust_;  // builds with an extra CA only
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> contentManager_;
  GtkWindow* window_ = nullptr;
  std::unique_ptr<FileDropTarget> fileDrop_;
  std::unique_ptr<ShownNotifications> notifications_;
  // Certificates of the extra CA allowed for a host, with the loads started for them.
  struct AllowedCertificate {
    std::string host;
    GObjectPtr<GTlsCertificate> certificate;
    int loads = 0;
  };
  std::vector<AllowedCertificate> allowedCertificates_;
  AllowedCertificate& allowedFor(const std::string& host, GTlsCertificate* certificate);
  std::vector<SignalConnection> connections_;
  // Set when the build requires the sandbox and it cannot run: shown instead of every load.
  std::optional<platform::ErrorNotice> refusal_;
  bool committed_ = false;
  std::string committedAddress_;  // the page the web view shows, set when a load commits
  std::vector<GObjectPtr<GtkWidget>> prompts_;  // permission questions asked for it
  bool failed_ = false;
  platform::LoadGuard guard_;
  std::string guardedUri_;
  bool tlsRefused_ = false;  // the watched load's certificate was refused
  guint stallTimer_ = 0;
  std::unique_ptr<ErrorPanel> errorPanel_;
};

}  // namespace plyx::gtk
