// The contract on the in-memory backend: the test plays the user and the
// system through the backend's own controls.

#include <algorithm>
#include <cmath>

#include "app/platform/headless/headless_platform.hpp"
#include "app/platform/headless/headless_web_view.hpp"
#include "app/platform/headless/headless_window.hpp"
#include "tests/contract/contract_checks.hpp"

namespace plyx::contract {
namespace {

using platform::MenuNode;
using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessWindow;

// The cast is to a reference, so a window from another backend throws std::bad_cast here; callers
// have no null to check.
HeadlessWindow& headless(platform::Window& window) { return dynamic_cast<HeadlessWindow&>(window); }

// As the GTK backend draws them: items a Linux desktop has no use for are left out.
bool shownHere(const MenuNode& node) {
  using platform::PredefinedItem;
  if (node.kind != MenuNode::Kind::Predefined) return true;
  const auto kind = node.predefined;
  // Separators go too, so a place in the shown list can differ from the place in the menu: item,
  // separator, item gives two entries, the second at index 1.
  return kind != PredefinedItem::Services && kind != PredefinedItem::Hide && kind != PredefinedItem::HideOthers &&
         kind != PredefinedItem::ShowAll && kind != PredefinedItem::Separator;
}

// Only children are filtered, not the node passed in; menuBar and shownPopup pass the root and
// keep just its children.
ShownItem shown(const MenuNode& node) {
  ShownItem item{node.text, "", false, std::nullopt, node.enabled, {}};
  auto keys = node.accelerator;
  // An accelerator set on the node wins; only predefined items fall back to a default.
  if (!keys && node.kind == MenuNode::Kind::Predefined) keys = platform::defaultAccelerator(node.predefined);
  if (keys) item.keys = keysText(*keys);
  item.icon = node.icon && (node.kind == MenuNode::Kind::Icon || node.kind == MenuNode::Kind::Submenu);
  // For other kinds checked stays empty, which keeps "not checked" apart from "cannot be checked".
  if (node.kind == MenuNode::Kind::Check) item.checked = node.checked;
  for (const auto& child : node.children)
    if (shownHere(child)) item.children.push_back(shown(child));
  return item;
}

class HeadlessDriver final : public BackendDriver {
 public:
  std::string name() const override { return "headless"; }
  platform::Platform& platform() override { return platform_; }
  // The in-memory window system answers at once (or when a test tells it to).
  bool settle(const std::function<bool()>& done) override { return done(); }
  void drain() override {}

  void resizeByUser(platform::Window& window, int width, int height) override {
    headless(window).resizeTo({double(width), double(height)});
  }
  void moveByUser(platform::Window& window, int x, int y) override { headless(window).moveTo({double(x), double(y)}); }
  void focusByUser(platform::Window& window) override { headless(window).setFocused(true); }
  void clickCloseButton(platform::Window& window) override { headless(window).clickCloseButton(); }
  void changeSystemTheme(platform::Theme theme) override { platform_.changeTheme(theme); }
  Unsupported changeScale(platform::Window& window, double scale) override {
    headless(window).setScaleFactor(scale);
    // An empty Unsupported reports that the change was made.
    return std::nullopt;
  }
  void pressKey(platform::Window& window, const platform::Accelerator& key) override {
    // The platform's pressKey takes no window, so focus has to move first to tie the key to this
    // one.
    headless(window).setFocused(true);
    platform_.pressKey(key);
  }
  bool chooseFromMenuBar(platform::Window& window, const std::vector<std::string>& path) override {
    const auto& own = headless(window).menu();
    // The window's own menu hides the application menu; with neither, the node is null and the
    // choice fails.
    const MenuNode* node = own ? &*own : platform_.applicationMenu() ? &*platform_.applicationMenu() : nullptr;
    // Each text picks a child of the node found before it: {"File", "Quit"} finds File under the
    // root, then Quit under File. The first of equal texts wins, and the search also reaches items
    // that shownHere leaves out.
    for (const auto& text : path) {
      if (!node) return false;
      const auto it = std::find_if(node->children.begin(), node->children.end(),
                                   [&](const MenuNode& child) { return child.text == text; });
      node = it == node->children.end() ? nullptr : &*it;
    }
    if (!node) return false;
    // Focus moves only once the whole path is found, so a failed lookup changes nothing.
    headless(window).setFocused(true);
    if (node->kind == MenuNode::Kind::Predefined) return platform_.activatePredefined(node->predefined);
    return platform_.activateMenuItem(node->id);
  }
  Unsupported fileDropSupport() override { return std::nullopt; }
  void dropFiles(platform::WebView& view, const std::vector<std::string>& paths) override {
    auto& page = dynamic_cast<platform::headless::HeadlessWebView&>(view);
    page.drag({platform::DragStage::Enter, paths, {10, 10}});
    // Over carries no paths; Drop repeats them, at the point where Over left the pointer.
    page.drag({platform::DragStage::Over, {}, {12, 12}});
    page.drag({platform::DragStage::Drop, paths, {12, 12}});
  }

  std::vector<ShownItem> menuBar(platform::Window& window) override {
    const auto& own = headless(window).menu();
    const auto& menu = own ? own : platform_.applicationMenu();
    return menu ? shown(*menu).children : std::vector<ShownItem>{};
  }
  std::optional<ShownPopup> shownPopup() override {
    // With two popups recorded and dismissed_ at 2 nothing is shown; a third makes the size 3 and
    // is reported.
    if (platform_.popups().size() <= dismissed_) return std::nullopt;
    const auto& popup = platform_.popups().back();
    auto* window = platform_.windows().empty() ? nullptr : platform_.focusedWindow();
    ShownPopup result{shown(popup.menu).children, {}};
    const auto origin = window ? window->innerPosition() : Result<platform::PhysicalPosition>{};
    const auto at = popup.at.value_or(platform::LogicalPosition{});
    const double scale = window ? window->scaleFactor() : 1.0;
    // An inner position of (100, 50), a popup at (10.5, 20) and scale 2 give (121, 90). A popup
    // without a position counts as (0, 0), the window's inner origin.
    if (origin)
      result.screenPosition = {origin->x + static_cast<std::int32_t>(std::lround(at.x * scale)),
                               origin->y + static_cast<std::int32_t>(std::lround(at.y * scale))};
    return result;
  }
  void dismissPopup() override { dismissed_ = platform_.popups().size(); }

 private:
  HeadlessPlatform platform_;
  // How many of the platform's popups were there at the last dismissal; the records themselves
  // stay in the platform.
  std::size_t dismissed_ = 0;
};

// Each factory call builds a new driver with its own platform, so no windows, menus or popups
// carry over from another driver.
INSTANTIATE_TEST_SUITE_P(Headless, BackendContract,
                         ::testing::Values(DriverFactory{"headless", [] { return std::make_unique<HeadlessDriver>(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plyx::contract
