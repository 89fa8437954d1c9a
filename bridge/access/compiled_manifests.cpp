// The compiled-in permission manifests of the shell's families.
#include <array>
#include <span>
#include <string_view>

#include "bridge/access/family_manifest.hpp"

namespace plyx::bridge {
namespace {

using Names = std::span<const std::string_view>;

struct ManifestData {
  std::string_view key;
  Names commands;
  // Default-set members; an empty list with allDefault set means every command's allow-.
  Names defaultCommands;
  bool allDefault = false;
  Names defaultSetMembers = {};  // full permission names (the core manifest only)
};

constexpr std::string_view coreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

constexpr std::string_view appCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "shell_version", "supports_multiple_windows", "version",
};
constexpr std::string_view appDefault[] = {
    "version", "name", "shell_version", "identifier", "bundle_type",
    "register_listener", "remove_listener", "supports_multiple_windows",
};

constexpr std::string_view eventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view imageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view menuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};

constexpr std::string_view pathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

constexpr std::string_view resourcesCommands[] = {"close"};

constexpr std::string_view trayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};

constexpr std::string_view webviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
    "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size",
};
constexpr std::string_view webviewDefault[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};

constexpr std::string_view windowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};
// The window commands the page may use: they only read, apart from the
// maximize toggle of the drag-region script.
constexpr std::string_view windowDefault[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};

constexpr std::string_view updaterCommands[] = {"check", "download", "download_and_install", "install"};

const ManifestData manifestData[] = {
    {"core", {}, {}, false, coreDefault},
    {"core:app", appCommands, appDefault},
    {"core:event", eventCommands, {}, true},
    {"core:image", imageCommands, {}, true},
    {"core:menu", menuCommands, {}, true},
    {"core:path", pathCommands, {}, true},
    {"core:resources", resourcesCommands, {}, true},
    {"core:tray", trayCommands, {}, true},
    {"core:webview", webviewCommands, webviewDefault},
    {"core:window", windowCommands, windowDefault},
    {"updater", updaterCommands, {}, true},
};

std::string permissionId(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

FamilyManifest buildManifest(const ManifestData& data) {
  FamilyManifest manifest{.key = std::string(data.key)};
  for (auto command : data.commands) {
    const std::string allow = allowPermissionId(command);
    const std::string deny = denyPermissionId(command);
    manifest.permissions.emplace(allow, Permission{.identifier = allow, .allow = {std::string(command)}});
    manifest.permissions.emplace(deny, Permission{.identifier = deny, .deny = {std::string(command)}});
  }
  for (auto member : data.defaultSetMembers) manifest.defaultSet.emplace_back(member);
  for (auto command : data.allDefault ? data.commands : data.defaultCommands)
    manifest.defaultSet.push_back(allowPermissionId(command));
  return manifest;
}

}  // namespace

std::string allowPermissionId(std::string_view command) { return permissionId("allow-", command); }
std::string denyPermissionId(std::string_view command) { return permissionId("deny-", command); }

std::shared_ptr<const ManifestList> compiledManifests() {
  auto manifests = std::make_shared<ManifestList>();
  for (const auto& data : manifestData) manifests->push_back(buildManifest(data));
  return manifests;
}

}  // namespace plyx::bridge
