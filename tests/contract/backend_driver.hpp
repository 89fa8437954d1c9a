#pragma once
// One contract for every platform backend: the behaviour checks in
// contract_checks.cpp are written once and run on the in-memory backend (in
// the unit run) and on the GTK backend under Xvfb with openbox. A driver plays
// the user and the system for its backend and reads back what a person would
// see; where a backend cannot do something here, the driver says why and the
// check is skipped by name.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/platform/platform.hpp"

namespace plyx::contract {

// A menu item as shown: its text, its key combination as written beside it
// ("Ctrl+K", "F11"; empty when none), an icon, a check mark, its items.
struct ShownItem {
  std::string text;
  std::string keys;
  bool icon = false;
  std::optional<bool> checked;
  bool enabled = true;
  std::vector<ShownItem> children;
};

struct ShownPopup {
  std::vector<ShownItem> items;
  platform::PhysicalPosition screenPosition;  // the menu's top-left corner
};

// A reason why the backend cannot do something in this environment.
using Unsupported = std::optional<std::string>;

class BackendDriver {
 public:
  virtual ~BackendDriver() = default;
  virtual std::string name() const = 0;
  virtual platform::Platform& platform() = 0;

  // Lets the window system deliver what it has until `done` holds; false when
  // it still does not after a generous wait.
  virtual bool settle(const std::function<bool()>& done) = 0;
  // Lets whatever is still on its way arrive (a short quiet period).
  virtual void drain() = 0;

  // --- what the user and the system do ---
  virtual void resizeByUser(platform::Window& window, int width, int height) = 0;
  virtual void moveByUser(platform::Window& window, int x, int y) = 0;
  virtual void focusByUser(platform::Window& window) = 0;
  virtual void clickCloseButton(platform::Window& window) = 0;
  virtual void changeSystemTheme(platform::Theme theme) = 0;
  virtual Unsupported changeScale(platform::Window& window, double scale) = 0;
  // A key pressed while the window has the keyboard (no web view in it).
  virtual void pressKey(platform::Window& window, const platform::Accelerator& key) = 0;
  // Chooses the item at this path of texts in the window's menu bar.
  virtual bool chooseFromMenuBar(platform::Window& window, const std::vector<std::string>& path) = 0;
  virtual Unsupported fileDropSupport() = 0;
  virtual void dropFiles(platform::WebView& view, const std::vector<std::string>& paths) = 0;

  // --- what the user sees ---
  virtual std::vector<ShownItem> menuBar(platform::Window& window) = 0;
  virtual std::optional<ShownPopup> shownPopup() = 0;
  virtual void dismissPopup() = 0;
};

struct DriverFactory {
  std::string name;
  std::function<std::unique_ptr<BackendDriver>()> make;
};
inline void PrintTo(const DriverFactory& factory, std::ostream* out) { *out << factory.name; }

// "Ctrl+Shift+K": the way both drivers write a key combination.
std::string keysText(const platform::Accelerator& key);

}  // namespace plyx::contract
