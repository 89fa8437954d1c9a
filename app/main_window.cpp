#include "app/main_window.hpp"

#include <cmath>

#include "core/url.hpp"
#include "app/page_bridge.hpp"
#include "app/window_state_keeper.hpp"

namespace plyx {
namespace {

using nlohmann::json;

std::shared_ptr<PageEventEmitter> emitterOf(const ShellHandle& shell) { return shell.eventEmitter(); }

// Without an emitter the event is dropped silently, so callers need not check for one.
void emitToWindow(const ShellHandle& shell, const std::string& label, std::string_view event, const json& payload) {
  if (auto emitter = emitterOf(shell)) emitter->emitToWindow(label, event, payload);
}

json sizeJson(platform::PhysicalSize size) { return json{{"width", size.width}, {"height", size.height}}; }

// The window is gone: forget it and its web views, release what the page kept
// for them, and end the application when no window is left.
void forgetWindow(const ShellHandle& shell, const std::string& label) {
  // A repeated report of the same destruction ends here, so the event is sent and the resources
  // are released once.
  if (!shell.window(label)) return;
  // Sent while the window and its web views are still registered: the
  // emission reaches listeners through them.
  emitToWindow(shell, label, "shell://destroyed", nullptr);
  // Takes the window and its web views out of the shell's registry but keeps them alive in
  // `removed` for the steps below.
  auto removed = shell.removeWindow(label);
  if (!removed.window) return;
  for (auto& view : removed.webviews) view->resources.clear();
  removed.window->resources.clear();
  // The platform objects go last: they may be in the middle of reporting this destruction.
  shell.postToMain([removed = std::move(removed)] {});

  // Checked after the removal, so the closing window no longer counts. When exit is not allowed,
  // the loop keeps running with no windows.
  if (shell.windowLabels().empty() && shell.exitAllowed()) shell.platform().loop().stop(0);
}

// The main window's state keeper follows its resizes and moves.
void followWindowState(const ShellHandle& shell, const std::string& label) {
  // Other windows' sizes and positions are not followed. The keeper is optional, and the window
  // may not be registered when a report arrives.
  if (label != mainWindowLabel) return;
  const auto keeper = shell.state<WindowStateKeeper>();
  const auto window = shell.window(label);
  if (keeper && window) keeper->follow(*window->window);
}

// The callbacks capture a weak handle and their own copy of the label. A strong handle stored in a
// window that the shell owns would form a cycle and keep both alive. Each callback therefore locks
// first and does nothing for the shell once it is gone.
platform::WindowObserver observerFor(const ShellHandle& strong, const std::string& label) {
  const WeakShellHandle weak(strong);
  platform::WindowObserver observer;
  observer.resized = [weak, label](platform::PhysicalSize size) {
    const auto shell = weak.lock();
    if (!shell) return;
    followWindowState(*shell, label);
    emitToWindow(*shell, label, "shell://resize", sizeJson(size));
  };
  observer.moved = [weak, label](platform::PhysicalPosition position) {
    const auto shell = weak.lock();
    if (!shell) return;
    followWindowState(*shell, label);
    emitToWindow(*shell, label, "shell://move", json{{"x", position.x}, {"y", position.y}});
  };
  observer.closeRequested = [weak, label] {
    const auto shell = weak.lock();
    const auto emitter = shell ? emitterOf(*shell) : nullptr;
    // Decided before the event goes out, so nothing a listener does in response changes the answer
    // to this request. With no shell or no emitter nothing can hold the window, and the close
    // proceeds.
    const bool held = emitter && emitter->holdsCloseRequest(label);
    if (emitter) emitter->emitToWindow(label, "shell://close-requested", nullptr);
    // The window still answers here; once destroyed it no longer does.
    if (!held && label == mainWindowLabel)
      if (const auto keeper = shell ? shell->state<WindowStateKeeper>() : nullptr)
        if (const auto window = shell->window(label)) keeper->save(*window->window);
    // False leaves the window open for the page that holds the request; the state was then not
    // saved, because the window is staying.
    return !held;
  };
  observer.destroyed = [weak, label] {
    if (auto shell = weak.lock()) forgetWindow(*shell, label);
  };
  observer.focusChanged = [weak, label](bool focused) {
    if (auto shell = weak.lock()) emitToWindow(*shell, label, focused ? "shell://focus" : "shell://blur", nullptr);
  };
  observer.scaleChanged = [weak, label](double scale, platform::PhysicalSize size) {
    if (auto shell = weak.lock())
      emitToWindow(*shell, label, "shell://scale-change", json{{"scaleFactor", scale}, {"size", sizeJson(size)}});
  };
  observer.themeChanged = [weak, label](platform::Theme theme) {
    if (auto shell = weak.lock())
      emitToWindow(*shell, label, "shell://theme-changed", theme == platform::Theme::Dark ? "dark" : "light");
  };
  return observer;
}

// The label names the web view here, and `true` marks it as the window's own content. Paths are
// sent on enter and drop but not with each move. The casts make the coordinates floating-point
// JSON numbers.
void reportDrag(const ShellHandle& shell, const std::string& label, const platform::FileDrag& drag) {
  const auto emitter = emitterOf(shell);
  if (!emitter) return;
  const json position{{"x", static_cast<double>(drag.position.x)}, {"y", static_cast<double>(drag.position.y)}};
  switch (drag.stage) {
    case platform::DragStage::Enter:
      emitter->emitToWebview(label, true, "shell://drag-enter", json{{"paths", drag.paths}, {"position", position}});
      break;
    case platform::DragStage::Over:
      emitter->emitToWebview(label, true, "shell://drag-over", json{{"position", position}});
      break;
    case platform::DragStage::Drop:
      emitter->emitToWebview(label, true, "shell://drag-drop", json{{"paths", drag.paths}, {"position", position}});
      break;
    case platform::DragStage::Leave:
      emitter->emitToWebview(label, true, "shell://drag-leave", nullptr);
      break;
  }
}

platform::WebViewOptions webViewOptionsFor(const ShellHandle& shell, const WindowRecord& record) {
  const auto& settings = shell.settings();
  platform::WebViewOptions options;
  options.label = record.label;
  options.url = initialAddress(record, settings.appUrl);
  options.userAgent = record.userAgent;
  // If the address does not parse, the origin keeps its default value.
  if (const auto app = parseUrl(settings.appUrl)) options.appOrigin = app->origin();
  options.dataFolderName = settings.identifier;
  options.productName = settings.productName;
  options.incognito = record.incognito;
  options.javascriptEnabled = !record.javascriptDisabled;
  options.dragDropEnabled = record.dragDropEnabled;

  const auto bridge = shell.state<PageBridge>();
  // A window made from a record shares its label with its web view, hence the same argument twice.
  // The bridge's scripts go in first, so component scripts can rely on them having run.
  if (bridge) options.userScripts = bridge->pageScripts(record.label, record.label);
  for (const auto& component : shell.components())
    for (auto& script : component->pageScripts()) options.userScripts.push_back(std::move(script));

  const std::string label = record.label;
  auto& handlers = options.handlers;
  const WeakShellHandle weak(shell);
  // Without a bridge both carriers stay unset. With one, the handlers hold it by shared pointer,
  // but reach the shell weakly; the web view passed on may be null if it is already unregistered.
  if (bridge) {
    // The web view is looked up here, once per call; the bridge works on it.
    handlers.ipcScheme = [bridge, weak, label](platform::SchemeRequest request,
                                               std::shared_ptr<platform::SchemeReply> reply) {
      if (const auto shell = weak.lock())
        bridge->receiveSchemeRequest(*shell, shell->webview(label), std::move(request), std::move(reply));
    };
    handlers.ipcMessage = [bridge, weak, label](platform::ScriptMessage message) {
      if (const auto shell = weak.lock()) bridge->receivePostedMessage(*shell, shell->webview(label), std::move(message));
    };
  }
  // Navigation is refused once the shell is gone. The first component to refuse settles it, so
  // later components are not asked, and a component must not count on seeing every address.
  handlers.allowNavigation = [weak, label](const std::string& url) {
    const auto shell = weak.lock();
    if (!shell) return false;
    for (const auto& component : shell->components())
      if (!component->allowNavigation(label, url)) return false;
    return true;
  };
  // Load reports are passed on just while the web view is registered. A stage reported during
  // createWebView, before addWebView has run, reaches no component.
  handlers.pageLoad = [weak, label](platform::PageLoadStage stage, const std::string& url) {
    const auto shell = weak.lock();
    if (!shell || !shell->webview(label)) return;
    for (const auto& component : shell->components()) component->onPageLoad(label, stage, url);
  };
  handlers.fileDrag = [weak, label](const platform::FileDrag& drag) {
    if (auto shell = weak.lock()) reportDrag(*shell, label, drag);
  };
  return options;
}

}  // namespace

platform::WindowOptions windowOptionsFrom(const WindowRecord& record, const platform::RgbaImage& defaultIcon) {
  platform::WindowOptions options;
  options.title = record.title;
  options.innerSize = {record.width, record.height};
  // One given bound is enough to set the limit, and the other side is filled with a value that
  // does not restrict: a minWidth of 400 alone gives 400 x 0, a maxWidth of 800 alone gives 800 x
  // infinity.
  if (record.minWidth || record.minHeight)
    options.minInnerSize = platform::LogicalSize{record.minWidth.value_or(0), record.minHeight.value_or(0)};
  if (record.maxWidth || record.maxHeight)
    options.maxInnerSize = platform::LogicalSize{record.maxWidth.value_or(INFINITY), record.maxHeight.value_or(INFINITY)};
  // A position needs both coordinates; a lone x or y is ignored.
  if (record.x && record.y) options.position = platform::LogicalPosition{*record.x, *record.y};
  options.center = record.center;
  options.resizable = record.resizable;
  options.maximizable = record.maximizable;
  options.minimizable = record.minimizable;
  options.closable = record.closable;
  options.decorated = record.decorations;
  options.visible = record.visible;
  options.focused = record.focus;
  options.maximized = record.maximized;
  options.fullscreen = record.fullscreen;
  options.alwaysOnTop = record.alwaysOnTop;
  options.icon = defaultIcon;
  return options;
}

// External and custom-protocol addresses are used unchanged. For an application path every leading
// slash is removed before joining, so "/chat" and "//chat" both add "chat" to the root. Nothing is
// inserted between them, so `appUrl` has to end in its own slash.
std::string initialAddress(const WindowRecord& record, const std::string& appUrl) {
  switch (record.url.kind) {
    case WebviewUrl::Kind::External:
    case WebviewUrl::Kind::CustomProtocol:
      return record.url.value;
    case WebviewUrl::Kind::App: {
      // An application path is served from the application's own root.
      std::string path = record.url.value;
      while (!path.empty() && path.front() == '/') path.erase(path.begin());
      return appUrl + path;
    }
  }
  return appUrl;
}

// Labels are the key for all later lookups, so a taken one is refused before any platform object
// is made.
Result<void> createWindowFromRecord(const ShellHandle& shell, const WindowRecord& record) {
  if (shell.window(record.label)) return fail("a window with label `" + record.label + "` already exists");
  auto& platform = shell.platform();
  auto window = platform.createWindow(windowOptionsFrom(record, shell.settings().defaultWindowIcon),
                                      observerFor(shell, record.label));
  if (!window) return fail(window.error().message);

  auto shellWindow = makeMainThreadOwned<ShellWindow>(shell);
  shellWindow->label = record.label;
  shellWindow->window = std::move(*window);
  // Registered before the web view is created, so that callbacks arriving during its creation can
  // already find the window by label.
  shell.addWindow(shellWindow);

  auto view = platform.createWebView(*shellWindow->window, webViewOptionsFor(shell, record));
  if (!view) return fail(view.error().message);
  auto shellView = makeMainThreadOwned<ShellWebView>(shell);
  shellView->label = record.label;
  shellView->windowLabel = record.label;
  shellView->view = std::move(*view);
  shell.addWebView(shellView);
  // Announced last, when both lookups by this label succeed, and to every listener rather than to
  // this window's alone.
  if (auto emitter = shell.eventEmitter()) {
    emitter->emitToAll("shell://window-created", json{{"label", record.label}});
    emitter->emitToAll("shell://webview-created", json{{"label", record.label}});
  }
  return {};
}

}  // namespace plyx
