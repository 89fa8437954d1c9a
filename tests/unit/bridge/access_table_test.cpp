/*
 * Checks which commands a page may call, from the families' command lists to the finished access
 * table. The lists are compiled into manifests of permissions and default sets, and these,
 * together with the capabilities, into a table of grants and denials keyed by command. The
 * product's own data is compared with the lists of granted and left-out commands written out
 * below, while small made-up lists and manifests cover refusals, nested sets and remote pages. The
 * order of the granted keys matters, as two tests compare it position by position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bridge/access/access_compiler.hpp"
#include "bridge/access/family_manifest.hpp"
#include "product/product_shell.hpp"

namespace plyx::bridge {
namespace {

// The 96 keys the page in window "main" may call, as the product defines them.
const std::vector<std::string> grantedKeys = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install", "plugin:updater|install",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
};

// Commands the manifests know but the table leaves out.
const std::vector<std::pair<std::string, std::vector<std::string>>> leftOut = {
    {"core:app", {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
                  "set_app_theme", "set_dock_visibility"}},
    {"core:webview", {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                      "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                      "webview_hide", "webview_show"}},
    {"core:window", {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
                     "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
                     "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
                     "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
                     "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
                     "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
                     "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
                     "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
                     "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
                     "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
};

// Finds a manifest by its key and returns a reference into the given list, so the list must
// outlive the result. Callers keep the shared pointer in a local variable for that reason.
const FamilyManifest& manifest(const ManifestList& manifests, std::string_view key) {
  auto it = std::find_if(manifests.begin(), manifests.end(), [&](const auto& m) { return m.key == key; });
  // A helper that returns a reference cannot use ASSERT, so it throws. The test framework reports
  // the exception as a failure of the running test.
  if (it == manifests.end()) throw std::runtime_error("no manifest " + std::string(key));
  return *it;
}

// The manifests built from the product's families' command tables.
std::shared_ptr<const ManifestList> compiledManifests() {
  // The qualified name reaches the function declared in bridge itself. This helper has the same
  // name in the unnamed namespace and would hide it from a plain lookup.
  auto manifests = bridge::compiledManifests(productCommandLists());
  if (!manifests) throw std::runtime_error(manifests.error().message);
  return *manifests;
}

std::shared_ptr<const CommandAccessTable> compiledTable() {
  // The manifests are held by a temporary shared pointer that lives until the end of this
  // statement, so they stay valid for the whole call.
  auto table = compileAccessTable(*compiledManifests(), compiledCapabilities());
  if (!table) throw std::runtime_error(table.error().message);
  return *table;
}

TEST(CompiledAccessTable, GrantsExactlyTheNinetySixKeysToLocalContentInMain) {
  const auto table = compiledTable();
  std::vector<std::string> keys;
  for (const auto& [key, entries] : table->allowed) {
    keys.push_back(key);
    // A second entry for a key would mean that two grants overlap. The size is asserted before
    // front() is used, as front() on an empty list is undefined.
    ASSERT_EQ(entries.size(), 1u) << key;
    const AccessEntry& entry = entries.front();
    EXPECT_FALSE(entry.context.remote) << key;
    ASSERT_EQ(entry.windows.size(), 1u) << key;
    EXPECT_EQ(entry.windows.front().text(), "main") << key;
    // With no webview pattern and "main" as its one window pattern, the grant rests on the window
    // alone.
    EXPECT_TRUE(entry.webviews.empty()) << key;
    EXPECT_FALSE(entry.scopeId) << key;
  }
  // Checks the written list itself, so that a line dropped from it and from the product at the
  // same time is still noticed.
  EXPECT_EQ(grantedKeys.size(), 96u);
  EXPECT_EQ(keys, grantedKeys);  // the map is ordered, and so is the list
  // The product's table consists of plain grants: no denial and no scope, for one command or for
  // all.
  EXPECT_TRUE(table->denied.empty());
  EXPECT_TRUE(table->commandScopes.empty());
  EXPECT_TRUE(table->globalScopes.empty());
  EXPECT_FALSE(table->checkAppCommands);
}

TEST(CompiledManifests, EveryCommandHasItsAllowAndDenyPermission) {
  const auto manifests = compiledManifests();
  // The counts cover granted and left-out commands together: 8+7=15 for core:app, 4+14=18 for
  // core:webview and 28+50=78 for core:window. The core manifest has no command of its own, only a
  // default set that names other sets.
  const std::vector<std::pair<std::string, std::size_t>> commandCounts = {
      {"core", 0},  {"core:app", 15}, {"core:event", 4},   {"core:image", 5},     {"core:menu", 22},
      {"core:path", 8}, {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 18}, {"core:window", 78},
      {"updater", 4},
  };
  // Equal sizes, together with the lookup of every key below, mean that no manifest exists beyond
  // these.
  ASSERT_EQ(manifests->size(), commandCounts.size());
  for (const auto& [key, count] : commandCounts) {
    const auto& m = manifest(*manifests, key);
    // Every command brings two permissions, so the 78 commands of core:window make 156.
    EXPECT_EQ(m.permissions.size(), 2 * count) << key;
    EXPECT_TRUE(m.sets.empty()) << key;
    for (const auto& [id, permission] : m.permissions) {
      // The map key and the identifier stored in the permission are two copies of one name and
      // must agree.
      EXPECT_EQ(id, permission.identifier);
      EXPECT_FALSE(permission.platforms);
      EXPECT_TRUE(permission.scope.allow.empty() && permission.scope.deny.empty());
      // The prefix decides which of the two command lists must be filled. An id with neither
      // prefix is taken for a denial here and then fails the comparison with the rebuilt id.
      const bool allow = id.starts_with("allow-");
      const auto& commands = allow ? permission.allow : permission.deny;
      EXPECT_TRUE((allow ? permission.deny : permission.allow).empty()) << id;
      ASSERT_EQ(commands.size(), 1u) << id;
      // The id is built again from the command and must match, so a permission cannot carry
      // another command's name. The next check looks for its opposite, which makes the permissions
      // come in pairs.
      EXPECT_EQ(id, (allow ? allowPermissionId : denyPermissionId)(commands.front()));
      EXPECT_TRUE(m.permissions.contains((allow ? denyPermissionId : allowPermissionId)(commands.front()))) << id;
    }
  }
  // Fixed examples that do not depend on the id helpers: the underscore of inner_size becomes a
  // hyphen in the id but stays in the command. at() throws if the id is missing.
  EXPECT_EQ(manifest(*manifests, "core:window").permissions.at("allow-inner-size").allow,
            std::vector<std::string>{"inner_size"});
  EXPECT_EQ(manifest(*manifests, "core:webview").permissions.at("deny-print").deny,
            std::vector<std::string>{"print"});
}

TEST(CompiledManifests, DefaultSetsInTheirOrder) {
  const auto manifests = compiledManifests();
  // The vectors are compared in order. The set of core names the default sets of nine other
  // manifests, starting with core:path, while the other sets here name single allow- permissions.
  const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
      {"core", {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                "core:tray:default"}},
      {"core:app", {"allow-bundle-type", "allow-identifier", "allow-name", "allow-register-listener",
                    "allow-remove-listener", "allow-shell-version", "allow-supports-multiple-windows",
                    "allow-version"}},
      {"core:event", {"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten"}},
      {"core:image", {"allow-from-bytes", "allow-from-path", "allow-new", "allow-rgba", "allow-size"}},
      {"core:resources", {"allow-close"}},
      {"core:webview", {"allow-get-all-webviews", "allow-internal-toggle-devtools", "allow-webview-position",
                        "allow-webview-size"}},
      {"updater", {"allow-check", "allow-download", "allow-download-and-install", "allow-install"}},
  };
  for (const auto& [key, members] : sets) EXPECT_EQ(manifest(*manifests, key).defaultSet, members) << key;
  // Sets that hold every allow- permission, in command order.
  for (std::string_view key : {"core:menu", "core:path", "core:tray"}) {
    const auto& m = manifest(*manifests, key);
    // Half of the permissions are allow- ones, so this size fits a set that holds each of them
    // once: 12 of 24 for core:tray.
    EXPECT_EQ(m.defaultSet.size(), m.permissions.size() / 2) << key;
    EXPECT_TRUE(std::is_sorted(m.defaultSet.begin(), m.defaultSet.end())) << key;
  }
  const auto& window = manifest(*manifests, "core:window").defaultSet;
  // Stops the test on a wrong size, because the loop below indexes the set without a bounds check.
  ASSERT_EQ(window.size(), 28u);
  // Two positions move at different speeds: i passes over all granted keys, k moves on only at a
  // window key. The window set must therefore list the same commands in the same order as the
  // granted keys.
  for (std::size_t i = 0, k = 0; i < grantedKeys.size(); ++i) {
    if (!grantedKeys[i].starts_with("plugin:window|")) continue;
    // Cutting off the prefix turns "plugin:window|inner_size" into "inner_size", whose permission
    // is allow-inner-size.
    EXPECT_EQ(window[k++], allowPermissionId(grantedKeys[i].substr(std::string_view("plugin:window|").size())));
  }
}

TEST(CompiledManifests, LeftOutCommandsAreKnownButNotGranted) {
  const auto manifests = compiledManifests();
  const auto table = compiledTable();
  std::size_t count = 0;
  for (const auto& [key, commands] : leftOut) {
    for (const auto& command : commands) {
      ++count;
      // Being known is checked first because a misspelt command would also be absent from the
      // table and would pass the second check alone.
      EXPECT_TRUE(manifest(*manifests, key).permissions.contains(allowPermissionId(command))) << command;
      EXPECT_FALSE(table->allowed.contains(commandKey(key, command))) << command;
    }
  }
  // The loop checks nothing for a command lost from the list, so the total of 71 is checked too.
  EXPECT_EQ(count, 7u + 14u + 50u);
}

// What the compiled table grants, entry by entry, in a comparable form.
std::vector<std::string> grantsOf(const CommandAccessTable& table) {
  std::vector<std::string> grants;
  // Each entry becomes one line of text, such as "plugin:app|name local w:main". The lines follow
  // the order of the table's map, so two tables with equal grants give equal vectors.
  for (const auto& [key, entries] : table.allowed) {
    for (const auto& entry : entries) {
      std::string text = key + (entry.context.remote ? " remote" : " local");
      for (const auto& window : entry.windows) text += " w:" + window.text();
      for (const auto& webview : entry.webviews) text += " v:" + webview.text();
      // Only the presence of a scope is noted, not its id, so two grants that differ in the id
      // alone compare as equal.
      if (entry.scopeId) text += " scope";
      grants.push_back(std::move(text));
    }
  }
  return grants;
}

// The generated default sets are sorted; grants are keyed by command, so no
// order of a default set changes what the table grants.
TEST(CompiledManifests, DefaultSetOrderDecidesNothing) {
  const auto compiled = compiledManifests();
  // The compiled list is shared and const, so the reversal works on a copy and leaves the original
  // as it was.
  ManifestList reversed = *compiled;
  for (auto& m : reversed) std::reverse(m.defaultSet.begin(), m.defaultSet.end());
  auto table = compileAccessTable(reversed, compiledCapabilities());
  ASSERT_TRUE(table) << table.error().message;
  const auto expected = grantsOf(*compiledTable());
  // Guards the next comparison, which would also hold for two empty tables.
  EXPECT_EQ(expected.size(), grantedKeys.size());
  // The first star opens the result and the second the shared pointer inside it.
  EXPECT_EQ(grantsOf(**table), expected);
  EXPECT_TRUE((*table)->denied.empty());
}

// The families' command lists become manifests: each command gets its allow-
// and deny- permission, the ones the table grants by default enter the default
// set; a name declared twice, or a manifest two families describe, is refused.
TEST(CompiledManifests, BuiltFromTheFamiliesCommandLists) {
  // The flag says whether a command enters the default set. The names are given as b, a, c, so the
  // expected allow-a, allow-b shows that the set is sorted; c stays out of it but still gets its
  // permissions, which makes 3 x 2 = 6.
  const std::vector<CommandList> fresh = {{"core:demo", {{"b", true}, {"a", true}, {"c", false}}}};
  auto built = bridge::compiledManifests(fresh);
  ASSERT_TRUE(built) << built.error().message;
  const auto& demo = manifest(**built, "core:demo");
  EXPECT_EQ(demo.defaultSet, (std::vector<std::string>{"allow-a", "allow-b"}));
  EXPECT_EQ(demo.permissions.size(), 6u);
  EXPECT_EQ(demo.permissions.at("deny-c").deny, std::vector<std::string>{"c"});
  // Names only the manifests know are there without any family's list.
  EXPECT_EQ(manifest(**built, "core:tray").defaultSet.size(), 12u);
  // Without a list for core:window, its manifest has the 50 left-out commands and 2 more,
  // activity_name being one of them, so 104 permissions. The product's families bring the other 26
  // of the 78 commands.
  EXPECT_EQ(manifest(**built, "core:window").permissions.size(), 2u * (2 + 50));

  struct Refused {
    std::vector<CommandList> lists;
    std::string error;
  };
  // A repeated name is refused even when its flags differ. The second row declares activity_name
  // once, but the manifests already know it, so that counts as twice. In the third row the
  // commands differ, yet two lists may not share one manifest.
  const std::vector<Refused> refused = {
      {{{"core:path", {{"join", true}, {"join", false}}}}, "command `join` of `core:path` is declared twice"},
      {{{"core:window", {{"title", true}, {"activity_name", true}}}},
       "command `activity_name` of `core:window` is declared twice"},
      {{{"core:path", {{"join", true}}}, {"core:path", {{"dirname", true}}}},
       "two command families describe the manifest `core:path`"},
  };
  for (const auto& [lists, error] : refused) {
    auto result = bridge::compiledManifests(lists);
    ASSERT_FALSE(result) << error;
    EXPECT_EQ(result.error().message, error);
  }
}

TEST(AccessCompiler, ResolvesSetsDenialsAndRemoteContexts) {
  // A made-up manifest with one case of each kind. demo:default leads to allow-a and, through the
  // nested set extra, to allow-b and mac-only, which is limited to darwin. The set loop contains
  // itself; nothing in the default set leads to it, so it matters only where it is named directly.
  ManifestList manifests{{.key = "demo",
                          .defaultSet = {"allow-a", "demo:extra"},
                          .permissions = {{"allow-a", {.identifier = "allow-a", .allow = {"a"}}},
                                          {"allow-b", {.identifier = "allow-b", .allow = {"b"}}},
                                          {"deny-b", {.identifier = "deny-b", .deny = {"b"}}},
                                          {"mac-only", {.identifier = "mac-only", .allow = {"c"},
                                                        .platforms = std::vector<std::string>{"darwin"}}}},
                          .sets = {{"extra", {"extra", {"allow-b", "mac-only"}}},
                                   {"loop", {"loop", {"demo:loop"}}}}}};
  // The first capability has a window and no remote address, so it grants to local content. The
  // second denies b to pages from the given addresses in webviews whose label starts with "side".
  const std::vector<Capability> capabilities = {
      {.identifier = "local", .windows = {"main"}, .permissions = {"demo:default"}},
      {.identifier = "remote", .remoteUrls = {"https://*.example.com"}, .webviews = {"side*"},
       .permissions = {"demo:deny-b"}},
  };
  auto table = compileAccessTable(manifests, capabilities);
  ASSERT_TRUE(table) << table.error().message;
  std::vector<std::string> allowed;
  for (const auto& [key, entries] : (*table)->allowed) allowed.push_back(key);
  // The command b stays among the grants although it is also denied: the denial belongs to the
  // remote context and is kept in a map of its own, without removing the local grant.
  EXPECT_EQ(allowed, (std::vector<std::string>{"plugin:demo|a", "plugin:demo|b"}));  // c is for another platform
  ASSERT_EQ((*table)->denied.size(), 1u);
  const auto& denial = (*table)->denied.at("plugin:demo|b").front();
  EXPECT_TRUE(denial.context.remote);
  // Asserted, not just expected, because the next line reads through the pattern.
  ASSERT_TRUE(denial.context.urlPattern);
  // value_or(false) counts a pattern that could not be tested as no match, so the check fails
  // instead of reading a missing value.
  EXPECT_TRUE(denial.context.urlPattern->test("https://a.example.com/x").value_or(false));

  struct Bad {
    std::vector<std::string> permissions;
    std::vector<std::string> remoteUrls;
  };
  // In turn: a permission the manifest does not have, a manifest that does not exist, a name
  // without a manifest before it, a set that contains itself, and a good permission with an
  // address pattern that cannot be parsed. Each row needs at least one permission, as the failure
  // text reads the first.
  for (const auto& bad : std::vector<Bad>{{{"demo:allow-zzz"}, {}},
                                          {{"nope:allow-a"}, {}},
                                          {{"plain"}, {}},
                                          {{"demo:loop"}, {}},
                                          {{"demo:allow-a"}, {"https://(unclosed"}}}) {
    // Everything but the row's permissions and addresses is the same each time, and each row is
    // compiled alone, so one refusal cannot hide that another row was accepted.
    const std::vector<Capability> one = {{.identifier = "bad", .remoteUrls = bad.remoteUrls,
                                          .windows = {"main"}, .permissions = bad.permissions}};
    EXPECT_FALSE(compileAccessTable(manifests, one)) << bad.permissions.front();
  }
}

}  // namespace
}  // namespace plyx::bridge
