// The compiled-in permission manifests of the shell's families: the families'
// own command tables, joined with the names only the manifests know.
#include <algorithm>
#include <set>
#include <string_view>

#include "bridge/access/family_manifest.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

using Names = std::span<const std::string_view>;

// Names of a manifest that no family of this shell answers (the dispatcher
// reports them as not found): granted ones enter the default set, the others
// only get their allow- and deny- permissions.
struct ManifestOnly {
  std::string_view key;
  // Views into the constant arrays below, which live as long as the program.
  Names granted;
  // Empty by default, so a row such as the tray's can leave it out.
  Names known = {};
};

// A name here must not also appear in the command list of the family with the same key, nor in the
// matching known list: addCommand refuses the second declaration and start-up compilation fails.
constexpr std::string_view appGranted[] = {"register_listener", "remove_listener"};
constexpr std::string_view appKnown[] = {
    "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
    "set_app_theme", "set_dock_visibility",
};

constexpr std::string_view trayGranted[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};

constexpr std::string_view webviewGranted[] = {"internal_toggle_devtools"};
constexpr std::string_view webviewKnown[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show",
};

constexpr std::string_view windowGranted[] = {"activity_name", "scene_identifier"};
constexpr std::string_view windowKnown[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize",
};

// Each row is merged into the family's manifest when one with that key exists, and otherwise
// creates it.
constexpr ManifestOnly manifestOnly[] = {
    {"core:app", appGranted, appKnown},
    {"core:tray", trayGranted},
    {"core:webview", webviewGranted, webviewKnown},
    {"core:window", windowGranted, windowKnown},
};

// The core manifest's default set: the families' default sets, in this order.
constexpr std::string_view coreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// Underscores become hyphens, so "allow-" and "set_icon" give "allow-set-icon". Only the id
// changes; the permission itself keeps the command's real name.
std::string permissionId(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Declares the allow and deny permissions of a command as a pair, and lists the allow one in the
// default set if granted. The deny permission is never a default.
Result<void> addCommand(FamilyManifest& manifest, std::string_view command, bool granted) {
  const std::string allow = allowPermissionId(command);
  const std::string deny = denyPermissionId(command);
  // A failed insertion reveals the duplicate. Since ids are compared, names differing only in "_"
  // and "-" clash as well.
  if (!manifest.permissions.emplace(allow, Permission{.identifier = allow, .allow = {std::string(command)}}).second)
    return fail("command `" + std::string(command) + "` of `" + manifest.key + "` is declared twice");
  manifest.permissions.emplace(deny, Permission{.identifier = deny, .deny = {std::string(command)}});
  if (granted) manifest.defaultSet.push_back(allow);
  return {};
}

// Finds or appends. The reference points into the list, so use it only until the next call, which
// may append and move the elements.
FamilyManifest& manifestFor(ManifestList& manifests, std::string_view key) {
  const auto found = std::ranges::find(manifests, key, &FamilyManifest::key);
  if (found != manifests.end()) return *found;
  return manifests.emplace_back(FamilyManifest{.key = std::string(key)});
}

}  // namespace

std::string allowPermissionId(std::string_view command) { return permissionId("allow-", command); }
std::string denyPermissionId(std::string_view command) { return permissionId("deny-", command); }

// Builds the manifests in three steps: the families' own commands, the extra names from
// manifestOnly, and last the "core" manifest that ties the default sets together. The first error
// ends the build and nothing is returned.
Result<std::shared_ptr<const ManifestList>> compiledManifests(std::span<const CommandList> families) {
  auto manifests = std::make_shared<ManifestList>();
  // The views point at the key strings of the caller's families, which stay alive throughout the
  // call.
  std::set<std::string_view> keys;
  for (const auto& family : families) {
    // Needed because manifestFor would quietly merge two families with the same key into one
    // manifest.
    if (!keys.insert(family.manifestKey).second)
      return fail("two command families describe the manifest `" + family.manifestKey + "`");
    // Runs even for a family without commands, which leaves a manifest with an empty default set
    // that can still be resolved by name.
    auto& manifest = manifestFor(*manifests, family.manifestKey);
    for (const auto& command : family.commands) PLYX_TRY(addCommand(manifest, command.name, command.grantedByDefault));
  }
  for (const auto& only : manifestOnly) {
    auto& manifest = manifestFor(*manifests, only.key);
    for (auto command : only.granted) PLYX_TRY(addCommand(manifest, command, true));
    // Known commands get permissions that a capability can name, but stay out of the default set:
    // "core:window:default" does not grant "close" through this list, while
    // "core:window:allow-close" does.
    for (auto command : only.known) PLYX_TRY(addCommand(manifest, command, false));
  }
  // A default set's order decides nothing (grants are keyed by command);
  // sorted, it reads the same whatever order a family keeps its table in.
  for (auto& manifest : *manifests) std::ranges::sort(manifest.defaultSet);
  // Inserted after the sort, so its members keep the order written above, and after the last use
  // of a manifestFor reference, which inserting at the front could invalidate. Each member is a
  // full name that must resolve: manifestOnly supplies app, tray, webview and window, so the path,
  // event, image, resources and menu manifests have to come from the families, or compiling
  // "core:default" fails.
  manifests->insert(manifests->begin(),
                    FamilyManifest{.key = "core", .defaultSet = {std::begin(coreDefault), std::end(coreDefault)}});
  return manifests;
}

}  // namespace plyx::bridge
