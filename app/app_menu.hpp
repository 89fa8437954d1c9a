#pragma once
// The application menu the shell installs at start-up: standard items only,
// whose actions the system carries out, so none of them reaches the page.

#include <string>
#include <string_view>

#include "app/platform/menu.hpp"

namespace plyx {

struct AppSettings;

inline constexpr std::string_view windowMenuId = "__shell_window_menu__";
inline constexpr std::string_view helpMenuId = "__shell_help_menu__";

// A predefined item's text: the standard text with its "&" mnemonic removed;
// three texts name the application.
std::string predefinedItemText(platform::PredefinedItem item, std::string_view appName);

// The default menu in its Linux form: the Services, Hide, Hide Others and
// Show All items have no meaning here and are left out.
platform::MenuNode defaultApplicationMenu(const AppSettings& settings);

}  // namespace plyx
