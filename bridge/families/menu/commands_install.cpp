/*
 * Commands that make menus and show them as application menu, window menu or popup. Each reads its
 * arguments, finds the entry in the calling web view's table, and answers through the call's
 * resolver or rejects with the first error. Menus to be shown are rendered from the model into a
 * platform node and handed over. The registry's record of what is installed changes only after the
 * platform has accepted the menu, so a failed call leaves the earlier record standing.
 */
#include "app/app_menu.hpp"
#include "bridge/arguments.hpp"
#include "bridge/channel.hpp"
#include "bridge/families/menu/build.hpp"
#include "bridge/families/menu/commands.hpp"
#include "bridge/families/menu/position.hpp"
#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

// [resource id, item id] of a menu put into the calling web view's table.
nlohmann::json menuAnswer(const CommandCall& call, const EntryPtr& menu) {
  return nlohmann::json::array({call.webview->resources.add(menu), menu->id});
}

// The replaced menu goes into the calling web view's table, so the page gets a resource id for it
// even if another web view installed it. Null means nothing was installed before.
nlohmann::json replacedAnswer(const CommandCall& call, const EntryPtr& previous) {
  if (!previous) return nullptr;
  return menuAnswer(call, previous);
}

// The window a command names, or the calling web view's window.
Result<std::shared_ptr<ShellWindow>> windowOf(const CommandCall& call, const std::optional<std::string>& label) {
  auto window = call.shell.window(label.value_or(call.webview->windowLabel));
  // Two things can be absent: the shell's record for that label, and the platform window inside
  // the record.
  if (!window || !window->window) return fail("window not found");
  return window;
}

// An id that holds an entry of another kind is a failure, so callers can rely on the kind they
// asked for.
Result<EntryPtr> menuByRid(const CommandCall& call, ItemKind kind) {
  return lookupEntry(call.webview->resources, PLYX_TRY(arg<ResourceId>(call, "rid")), kind);
}

}  // namespace

// All three arguments are read before anything is built. The top entry's channel comes from the
// `handler` argument; a handler inside `options` is not read for it, only those of nested items
// are.
void newEntry(const CommandCall& call, MenuRegistry& registry) {
  auto kind = arg<ItemKind>(call, "kind");
  if (!kind) return call.reject(kind.error());
  auto options = optionalArg<ItemDescription>(call, "options");
  if (!options) return call.reject(options.error());
  auto handler = channelArg(call, "handler");
  if (!handler) return call.reject(handler.error());
  std::vector<ItemChannel> channels;
  // Channels of nested items wait in the local list, so a rejected build registers none of them.
  auto entry = buildEntry(*kind, options->value_or(ItemDescription{}), BuildContext{call, registry, &channels});
  if (!entry) return call.reject(entry.error());
  // This context has no pending list, so keep writes straight to the registry.
  BuildContext{call, registry}.keep(std::move(channels));
  registry.setChannel((*entry)->id, std::move(*handler));
  call.resolver.resolve(menuAnswer(call, *entry));
}

// Makes a new model of the default menu and hands it to the page without installing it.
void createDefault(const CommandCall& call, MenuRegistry&) {
  call.resolver.resolve(menuAnswer(call, modelOf(defaultApplicationMenu(call.shell.settings()))));
}

void setAsAppMenu(const CommandCall& call, MenuRegistry& registry) {
  auto menu = menuByRid(call, ItemKind::Menu);
  if (!menu) return call.reject(menu.error());
  auto node = render(**menu);
  if (!node) return call.reject(node.error());
  if (auto shown = call.shell.platform().setApplicationMenu(std::move(*node)); !shown)
    return call.reject(menuError(shown.error()));
  // Runs after the platform call so that a refusal keeps the old menu on record. The exchange
  // gives back the old menu for the answer.
  const auto previous = std::exchange(registry.appMenu, *menu);
  call.resolver.resolve(replacedAnswer(call, previous));
}

void setAsWindowMenu(const CommandCall& call, MenuRegistry& registry) {
  auto rid = arg<ResourceId>(call, "rid");
  if (!rid) return call.reject(rid.error());
  auto label = optionalArg<std::string>(call, "window");
  if (!label) return call.reject(label.error());
  auto menu = lookupEntry(call.webview->resources, *rid, ItemKind::Menu);
  if (!menu) return call.reject(menu.error());
  // A label that was left out falls back to the calling web view's own window.
  auto window = windowOf(call, *label);
  if (!window) return call.reject(window.error());
  const auto node = render(**menu);
  if (!node) return call.reject(node.error());
  // Passed by pointer, unlike the application menu, which takes the node over; the node stays
  // owned by this function.
  if (auto shown = (*window)->window->setMenu(&*node); !shown) return call.reject(menuError(shown.error()));
  // The first menu of a window creates an empty slot here, so the exchange yields an empty pointer
  // and the page is answered null.
  auto& slot = registry.windowMenus[(*window)->label];
  const auto previous = std::exchange(slot, *menu);
  call.resolver.resolve(replacedAnswer(call, previous));
}

// This desktop has no application-wide Window or Help menu for the system to
// fill; the registration is kept and the menus stay as they are.
void setAsHelpMenuForApp(const CommandCall& call, MenuRegistry& registry) {
  auto submenu = menuByRid(call, ItemKind::Submenu);
  if (!submenu) return call.reject(submenu.error());
  // The registry shares ownership, so the submenu outlives the page's own hold on it.
  registry.helpMenu = *submenu;
  call.resolver.resolve(nullptr);
}

void setAsWindowsMenuForApp(const CommandCall& call, MenuRegistry& registry) {
  auto submenu = menuByRid(call, ItemKind::Submenu);
  if (!submenu) return call.reject(submenu.error());
  registry.windowsMenu = *submenu;
  call.resolver.resolve(nullptr);
}

void popup(const CommandCall& call, MenuRegistry& registry) {
  auto rid = arg<ResourceId>(call, "rid");
  if (!rid) return call.reject(rid.error());
  auto kind = arg<ItemKind>(call, "kind");
  if (!kind) return call.reject(kind.error());
  auto label = optionalArg<std::string>(call, "window");
  if (!label) return call.reject(label.error());
  auto at = optionalArg<PopupPosition>(call, "at");
  if (!at) return call.reject(at.error());
  auto menu = targetOf(call, *rid, *kind, {ItemKind::Menu, ItemKind::Submenu});
  if (!menu) return call.reject(menu.error());
  auto window = windowOf(call, *label);
  if (!window) return call.reject(window.error());
  std::optional<platform::LogicalPosition> where;
  // The scale factor is that of the target window, so the window must be found first. Without
  // `at`, the position stays empty and the platform call gets none.
  if (*at) where = (*at)->logical((*window)->window->scaleFactor());
  auto node = render(**menu);
  if (!node) return call.reject(node.error());
  if (auto shown = call.shell.platform().popupMenu(*(*window)->window, std::move(*node), where); !shown)
    return call.reject(menuError(shown.error()));
  // Keeps the popup's model alive after this call returns; the next successful popup replaces it.
  registry.lastPopup = *menu;
  call.resolver.resolve(nullptr);
}

}  // namespace plyx::bridge::menu
