// The GTK 3 + WebKitGTK 4.1 backend: the product's Platform.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app/settings.hpp"
#include "app/platform/gtk/desktop_appearance.hpp"
#include "app/platform/gtk/event_loop.hpp"
#include "app/platform/gtk/menu.hpp"
#include "app/platform/gtk/platform.hpp"
#include "app/platform/gtk/sandbox.hpp"
#include "app/platform/gtk/monitors.hpp"
#include "app/platform/gtk/theme.hpp"
#include "app/platform/gtk/web_context.hpp"
#include "app/platform/gtk/web_view.hpp"
#include "app/platform/gtk/window.hpp"
#include "app/platform/platform.hpp"
#include "core/try.hpp"

namespace plyx::gtk {
namespace {

// The shell writes nothing to standard error but its own messages; the
// toolkit's warnings (accessibility bus, theme parsing, ...) are dropped.
GLogWriterOutput discardLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

class GtkPlatform final : public platform::Platform {
 public:
  explicit GtkPlatform(PlatformOptions options)
      : options_(std::move(options)), shared_(std::make_shared<SharedState>()), loop_(shared_) {
    // GLib takes a log writer once per process (a second call aborts it); a
    // developer build keeps the toolkit's log lines.
    static std::once_flag logWriter;
    if (!options_.developerBuild) std::call_once(logWriter, [] { g_log_set_writer_func(&discardLog, nullptr, nullptr); });
    // The program name is the application id: WM_CLASS (both parts) and the
    // Wayland app id then match the desktop entry com.plyxapp.desktop.desktop.
    g_set_prgname(std::string(appIdentifier).c_str());
    g_set_application_name(std::string(appProductName).c_str());
    // Bubblewrap takes tens of milliseconds to make its namespaces: the check
    // runs beside the toolkit's start and the shell's set-up, not before the first web view.
    try {
      sandboxProbe_ = std::async(std::launch::async, checkSandbox, options_.sandboxTools);
    } catch (const std::system_error&) {
      // No thread to spare: checked when the first web view needs it.
    }
    displayOpen_ = gtk_init_check(nullptr, nullptr);
    if (displayOpen_) gdk_set_program_class(std::string(appIdentifier).c_str());
    if (displayOpen_) appearance_ = std::make_unique<DesktopAppearance>(gtk_settings_get_default());
  }

  platform::EventLoop& loop() override { return displayOpen_ ? static_cast<platform::EventLoop&>(loop_) : noDisplay_; }

  Result<std::unique_ptr<platform::Window>> createWindow(const platform::WindowOptions& options,
                                                         platform::WindowObserver observer) override {
    if (!displayOpen_) return fail(noDisplayMessage);
    return std::unique_ptr<platform::Window>(PLYX_TRY(GtkShellWindow::create(options, std::move(observer), shared_)));
  }

  Result<std::unique_ptr<platform::WebView>> createWebView(platform::Window& window,
                                                           const platform::WebViewOptions& options) override {
    auto* gtkWindow = dynamic_cast<GtkShellWindow*>(&window);
    if (!gtkWindow) return fail("the window was not made by this backend");
    const auto trust = PLYX_TRY(extraTrust());
    const auto& sandbox = sandboxCheck();
    auto& context = contexts_[{options.dataFolderName, options.incognito}];
    if (!context) context = makeWebContext(options.dataFolderName, options.incognito, options.appOrigin, sandbox.runs);
    SandboxNotice notice{SandboxNotice::Show::Nothing, sandbox.missing};
    // Without the sandbox: the error page in every web view when the build
    // requires it, else an info bar in the first one of this start.
    if (!sandbox.runs && options_.requireSandbox) notice.show = SandboxNotice::Show::ErrorPage;
    else if (!sandbox.runs && !std::exchange(sandboxInfoShown_, true)) notice.show = SandboxNotice::Show::InfoBar;
    return std::unique_ptr<platform::WebView>(
        PLYX_TRY(GtkShellWebView::create(*gtkWindow, context.get(), options, trust, options_.developerBuild, notice)));
  }

  Result<void> setApplicationMenu(const platform::MenuNode& menu) override {
    shared_->applicationMenu = menu;
    for (auto* window : shared_->windows) window->applicationMenuChanged();
    return {};
  }

  Result<void> popupMenu(platform::Window& window, const platform::MenuNode& menu,
                         std::optional<platform::LogicalPosition> at) override {
    auto* shellWindow = dynamic_cast<GtkShellWindow*>(&window);
    if (!shellWindow || !shellWindow->gtkWindow()) return fail("the window has been destroyed");
    GtkWindow* gtkWindow = shellWindow->gtkWindow();
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    if (!gdkWindow) return fail("the window is not on screen");
    auto* popup = renderPopupMenu(menu, MenuTarget{gtkWindow, nullptr, shared_});
    gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(gtkWindow), nullptr);
    // Gone once closed; destroying it also detaches it from the window.
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                       g_idle_add([](gpointer menu) -> gboolean {
                         gtk_widget_destroy(GTK_WIDGET(menu));
                         return G_SOURCE_REMOVE;
                       }, shell);
                     }), nullptr);
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
      // Content-area positions start below the menu bar, where the content box is.
      int x = 0, y = 0;
      if (auto* content = shellWindow->contentBox()) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(content));
        GtkWidget* last = children ? GTK_WIDGET(g_list_last(children)->data) : nullptr;
        g_list_free(children);
        if (last) gtk_widget_translate_coordinates(last, GTK_WIDGET(gtkWindow), 0, 0, &x, &y);
      }
      // A point beyond the screen is brought to its nearest edge, in
      // floating point first: any value the page sends fits in an int then.
      int originX = 0, originY = 0;
      gdk_window_get_origin(gdkWindow, &originX, &originY);
      GdkRectangle screen{originX, originY, 1, 1};
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdkWindow))
        gdk_monitor_get_geometry(monitor, &screen);
      const double left = screen.x - originX, top = screen.y - originY;
      const double pointX = std::isnan(at->x) ? 0 : std::clamp(x + at->x, left, left + screen.width - 1);
      const double pointY = std::isnan(at->y) ? 0 : std::clamp(y + at->y, top, top + screen.height - 1);
      rect.x = static_cast<int>(std::lround(pointX));
      rect.y = static_cast<int>(std::lround(pointY));
    } else {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
      gdk_window_get_device_position(gdkWindow, pointer, &rect.x, &rect.y, nullptr);
    }
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdkWindow, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return {};
  }

  std::vector<platform::MonitorInfo> monitors() const override { return displayOpen_ ? allMonitors() : std::vector<platform::MonitorInfo>{}; }
  std::optional<platform::MonitorInfo> primaryMonitor() const override {
    return displayOpen_ ? gtk::primaryMonitor() : std::nullopt;
  }
  std::optional<platform::MonitorInfo> monitorOf(const platform::Window& window) const override {
    auto* shellWindow = dynamic_cast<const GtkShellWindow*>(&window);
    if (!shellWindow || !shellWindow->gtkWindow()) return std::nullopt;
    return gtk::monitorOf(shellWindow->gtkWindow());
  }
  platform::PointerPosition cursorPosition() const override {
    return displayOpen_ ? pointerPosition() : platform::PointerPosition{};
  }
  platform::Theme systemTheme() const override { return themeOf(gtk_settings_get_default()); }

 private:
  static constexpr const char* noDisplayMessage = "cannot open the display";

  // An event loop that only says why nothing can run.
  class NoDisplayLoop final : public platform::EventLoop {
   public:
    Result<int> run(platform::AppCallbacks) override { return fail(noDisplayMessage); }
    bool post(std::function<void()>) override { return false; }
    bool runOrPost(std::function<void()>) override { return false; }
    void stop(int) override {}
  };

  Result<std::shared_ptr<const TlsTrust>> extraTrust() {
    if (options_.extraCaPem.empty() || trust_) return trust_;
    trust_ = PLYX_TRY(TlsTrust::fromPem(options_.extraCaPem));
    return trust_;
  }

  // Checked once, before the first web process starts; said once on standard error when it cannot run.
  const SandboxCheck& sandboxCheck() {
    if (!sandbox_) {
      sandbox_ = sandboxProbe_.valid() ? sandboxProbe_.get() : checkSandbox(options_.sandboxTools);
      if (!sandbox_->runs) {
        std::fprintf(stderr, "the web content sandbox cannot run on this machine (%s); %s\n",
                     sandbox_->missing.c_str(),
                     options_.requireSandbox ? "pages are not shown without it" : "pages run without it");
        std::fflush(stderr);
      }
    }
    return *sandbox_;
  }

  PlatformOptions options_;
  std::shared_ptr<SharedState> shared_;
  GtkEventLoop loop_;
  NoDisplayLoop noDisplay_;
  bool displayOpen_ = false;
  std::unique_ptr<DesktopAppearance> appearance_;
  std::shared_ptr<const TlsTrust> trust_;
  std::map<std::pair<std::string, bool>, GObjectPtr<WebKitWebContext>> contexts_;
  std::future<SandboxCheck> sandboxProbe_;
  std::optional<SandboxCheck> sandbox_;
  bool sandboxInfoShown_ = false;
};

}  // namespace

std::unique_ptr<platform::Platform> createPlatform(PlatformOptions options) {
  return std::make_unique<GtkPlatform>(std::move(options));
}

}  // namespace plyx::gtk
