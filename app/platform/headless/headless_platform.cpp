/*
 * Simulates a desktop in memory: windows, web views, menus, popups and key presses are plain data
 * that callers can inspect and drive. Created windows and views belong to the caller, while the
 * platform lists them by raw pointer until forget() removes them. Menu clicks and key presses are
 * resolved to a menu item, which either reaches the loop's menuItemActivated callback or, if
 * predefined, acts on the focused window.
 */
#include "app/platform/headless/headless_platform.hpp"

#include <algorithm>
#include <cmath>

#include "app/platform/headless/headless_web_view.hpp"
#include "app/platform/headless/headless_window.hpp"

namespace plyx::platform::headless {

HeadlessPlatform::HeadlessPlatform() {
  // The front of this list counts as the primary monitor.
  monitors_.push_back(MonitorInfo{"Headless-1", {1920, 1080}, {0, 0}, {{0, 0}, {1920, 1050}}, 1.0});
}

HeadlessPlatform::~HeadlessPlatform() = default;

Result<std::unique_ptr<Window>> HeadlessPlatform::createWindow(const WindowOptions& options, WindowObserver observer) {
  // A set windowFailure_ makes each creation fail with that message.
  if (windowFailure_) return fail(*windowFailure_);
  auto window = std::make_unique<HeadlessWindow>(*this, options, std::move(observer));
  windows_.push_back(window.get());
  return std::unique_ptr<Window>(std::move(window));
}

Result<std::unique_ptr<WebView>> HeadlessPlatform::createWebView(Window& window, const WebViewOptions& options) {
  // The web view needs the concrete window type, so a window of another backend is refused. A
  // window holds one web view at a time.
  auto* headlessWindow = dynamic_cast<HeadlessWindow*>(&window);
  if (!headlessWindow) return fail("the window does not belong to this platform");
  if (headlessWindow->webView_) return fail("the window already holds a web view");
  auto view = std::make_unique<HeadlessWebView>(*this, *headlessWindow, options);
  headlessWindow->webView_ = view.get();
  webViews_.push_back(view.get());
  return std::unique_ptr<WebView>(std::move(view));
}

Result<void> HeadlessPlatform::setApplicationMenu(const MenuNode& menu) {
  appMenu_ = menu;
  return {};
}

Result<void> HeadlessPlatform::popupMenu(Window& window, const MenuNode& menu, std::optional<LogicalPosition> at) {
  // As on a real screen: a point beyond the window's monitor shows the menu at its nearest edge.
  const auto origin = window.innerPosition();
  const auto monitor = monitorOf(window);
  if (at && origin && monitor) {
    const double scale = window.scaleFactor() > 0 ? window.scaleFactor() : 1.0;
    // The monitor's edges relative to the window, in logical units. With the window at (100, 50)
    // on a 1920 by 1080 monitor at the origin and scale 1, x may run from -100 to 1819 and y from
    // -50 to 1029, so (5000, -80) becomes (1819, -50).
    const double left = (monitor->position.x - origin->x) / scale, top = (monitor->position.y - origin->y) / scale;
    const double right = left + monitor->size.width / scale - 1, bottom = top + monitor->size.height / scale - 1;
    // std::clamp would let a NaN through, so it is replaced by 0 first.
    at->x = std::isnan(at->x) ? 0 : std::clamp(at->x, left, right);
    at->y = std::isnan(at->y) ? 0 : std::clamp(at->y, top, bottom);
  }
  popups_.push_back(Popup{menu, at});
  return {};
}

std::optional<MonitorInfo> HeadlessPlatform::primaryMonitor() const {
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

// The window's outer top-left corner decides. Right and bottom edges are exclusive: on a monitor
// 1920 wide at 0, x = 1919 is inside and 1920 is not. A corner on no monitor yields the primary
// one.
std::optional<MonitorInfo> HeadlessPlatform::monitorOf(const Window& window) const {
  const auto position = window.outerPosition();
  if (!position) return std::nullopt;
  for (const auto& monitor : monitors_) {
    const auto& p = monitor.position;
    if (position->x >= p.x && position->y >= p.y && position->x < p.x + static_cast<std::int64_t>(monitor.size.width) &&
        position->y < p.y + static_cast<std::int64_t>(monitor.size.height))
      return monitor;
  }
  return primaryMonitor();
}

// Only asks through the terminate callback; the loop goes on until someone calls stop().
void HeadlessPlatform::quit() {
  if (loop_.callbacks().terminate) loop_.callbacks().terminate();
}

void HeadlessPlatform::changeTheme(Theme theme) {
  theme_ = theme;
  // windows() returns a copy, so a window opened by an observer does not disturb the iteration.
  for (auto* window : windows()) window->changeTheme(theme);
}

// Searches the windows' own menus, then the application menu, then the popups in the order they
// were shown. The first match decides: if it is disabled the result is false, and no further menu
// is tried.
bool HeadlessPlatform::activateMenuItem(const std::string& itemId) {
  const MenuNode* item = nullptr;
  for (auto* window : windows_)
    if (window->menu() && (item = window->menu()->findById(itemId))) break;
  if (!item && appMenu_) item = appMenu_->findById(itemId);
  for (const auto& popup : popups_)
    if (!item) item = popup.menu.findById(itemId);
  if (!item || !item->enabled) return false;
  if (item->kind == MenuNode::Kind::Predefined) return actOnPredefined(*item);
  if (item->kind == MenuNode::Kind::Submenu || item->kind == MenuNode::Kind::Menu) return false;
  if (loop_.callbacks().menuItemActivated) loop_.callbacks().menuItemActivated(itemId);
  return true;
}

bool HeadlessPlatform::activatePredefined(PredefinedItem kind) {
  if (!appMenu_) return false;
  std::vector<const MenuNode*> pending{&*appMenu_};
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    if (node->kind == MenuNode::Kind::Predefined && node->predefined == kind) return actOnPredefined(*node);
    // Pushed in reverse, so that the stack hands the children back in menu order and the first
    // matching item wins.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(&*it);
  }
  return false;
}

bool HeadlessPlatform::pressKey(const Accelerator& key, bool pageHandles) {
  auto* window = focusedWindow();
  // focusedWindow() falls back to the first window when none has the focus, so the focus is tested
  // again.
  if (!window || !window->isFocused()) return false;
  if (window->webView()) {
    // The page sees the key before the menu does. False is also the answer when the page keeps it,
    // as no menu item acted.
    pageKeys_.push_back(key);
    if (pageHandles) return false;
  }
  const MenuNode* bar = window->menu() ? &*window->menu() : appMenu_ ? &*appMenu_ : nullptr;
  if (!bar) return false;
  // The first enabled item bound to the key; a disabled submenu disables what it holds.
  const MenuNode* found = nullptr;
  std::vector<const MenuNode*> pending{bar};
  while (!pending.empty() && !found) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    // Skipping a disabled submenu here leaves its children off the stack, so their shortcuts are
    // dead too. The root is searched even when disabled.
    if (!node->enabled && node->kind != MenuNode::Kind::Menu) continue;
    if (node->kind == MenuNode::Kind::Menu || node->kind == MenuNode::Kind::Submenu) {
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(&*it);
      continue;
    }
    auto bound = node->accelerator;
    // An item's own accelerator replaces the default one. An item with neither stays empty and
    // cannot equal the key.
    if (!bound && node->kind == MenuNode::Kind::Predefined) bound = defaultAccelerator(node->predefined);
    if (bound == key) found = node;
  }
  if (!found) return false;
  if (found->kind == MenuNode::Kind::Predefined) return actOnPredefined(*found);
  if (loop_.callbacks().menuItemActivated) loop_.callbacks().menuItemActivated(found->id);
  return true;
}

// Window commands go to the focused window, or to the first one if none has the focus. They return
// false only when there is no window at all.
bool HeadlessPlatform::actOnPredefined(const MenuNode& item) {
  auto* window = focusedWindow();
  switch (item.predefined) {
    case PredefinedItem::Quit:
      quit();
      return true;
    case PredefinedItem::CloseWindow:
      if (window) window->requestClose();
      return window != nullptr;
    case PredefinedItem::Minimize:
      if (window) window->minimize();
      return window != nullptr;
    case PredefinedItem::Maximize:
      if (window) window->isMaximized() ? window->unmaximize() : window->maximize();
      return window != nullptr;
    case PredefinedItem::Fullscreen:
      if (window) window->setFullscreen(!window->isFullscreen());
      return window != nullptr;
    default:
      return true;  // editing commands and About act inside the system only
  }
}

std::vector<HeadlessWindow*> HeadlessPlatform::windows() const { return windows_; }

HeadlessWindow* HeadlessPlatform::window(const std::string& title) const {
  for (auto* window : windows_)
    if (window->title() == title) return window;
  return nullptr;
}

std::vector<HeadlessWebView*> HeadlessPlatform::webViews() const { return webViews_; }

HeadlessWindow* HeadlessPlatform::focusedWindow() const {
  for (auto* window : windows_)
    if (window->isFocused()) return window;
  return windows_.empty() ? nullptr : windows_.front();
}

void HeadlessPlatform::forget(HeadlessWindow* window) { std::erase(windows_, window); }

void HeadlessPlatform::reportFocusLater(HeadlessWindow* window) {
  // The window may be freed before this task gets its turn, so the pointer is looked up in the
  // list before it is used.
  loop_.post([this, window] {
    // Only a window still here and still holding the keyboard reports it.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
    if (window->isFocused() && window->observer_.focusChanged) window->observer_.focusChanged(true);
  });
}
void HeadlessPlatform::forget(HeadlessWebView* view) { std::erase(webViews_, view); }

}  // namespace plyx::platform::headless
