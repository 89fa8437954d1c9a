#include "bridge/families/menu/menu_family.hpp"

#include "app/app_menu.hpp"
#include "bridge/command_table.hpp"
#include "bridge/families/menu/commands.hpp"

namespace plyx::bridge {
namespace {

// Every command runs on the main thread, where the menu model lives with the system menus.
constexpr Command<menu::MenuRegistry> menuCommands[] = {
    {"new", menu::newEntry, Grant::byDefault},
    {"create_default", menu::createDefault, Grant::byDefault},
    {"get", menu::get, Grant::byDefault},
    {"items", menu::items, Grant::byDefault},
    {"append", menu::append, Grant::byDefault},
    {"prepend", menu::prepend, Grant::byDefault},
    {"insert", menu::insert, Grant::byDefault},
    {"remove", menu::remove, Grant::byDefault},
    {"remove_at", menu::removeAt, Grant::byDefault},
    {"text", menu::text, Grant::byDefault},
    {"set_text", menu::setText, Grant::byDefault},
    {"is_enabled", menu::isEnabled, Grant::byDefault},
    {"set_enabled", menu::setEnabled, Grant::byDefault},
    {"is_checked", menu::isChecked, Grant::byDefault},
    {"set_checked", menu::setChecked, Grant::byDefault},
    {"set_accelerator", menu::setAccelerator, Grant::byDefault},
    {"set_icon", menu::setIcon, Grant::byDefault},
    {"set_as_app_menu", menu::setAsAppMenu, Grant::byDefault},
    {"set_as_window_menu", menu::setAsWindowMenu, Grant::byDefault},
    {"set_as_help_menu_for_nsapp", menu::setAsHelpMenuForApp, Grant::byDefault},
    {"set_as_windows_menu_for_nsapp", menu::setAsWindowsMenuForApp, Grant::byDefault},
    {"popup", menu::popup, Grant::byDefault},
};

}  // namespace

Result<void> MenuFamily::setup(const ShellHandle& shell, const nlohmann::json&) {
  // The menu installed at start-up, so that replacing it answers a reference to it.
  registry_->appMenu = menu::modelOf(defaultApplicationMenu(shell.settings()));
  std::weak_ptr<menu::MenuRegistry> weak = registry_;
  shell.onMenuEvent([weak](const std::string& itemId) {
    const auto registry = weak.lock();
    if (!registry) return;
    registry->flipCheckItems(itemId);
    // The map's lock is released before the message goes out.
    if (const auto channel = registry->channel(itemId)) (void)channel->send(itemId);
  });
  return {};
}

bool MenuFamily::handle(const CommandCall& call) { return runCommand(menuCommands, call, *registry_); }

std::optional<CommandList> MenuFamily::commandList() const {
  return CommandList{"core:menu", listedCommands(menuCommands)};
}

void MenuFamily::onExit() {
  // Channels hold the shell; letting them go ends them and the page hears the end.
  registry_->clearChannels();
}

}  // namespace plyx::bridge
