#include "bridge/families/menu/menu_family.hpp"

#include <array>
#include <string_view>

#include "app/app_menu.hpp"
#include "bridge/families/menu/commands.hpp"

namespace plyx::bridge {
namespace {

struct NamedCommand {
  std::string_view name;
  menu::Command run;
};

constexpr std::array menuCommands{
    NamedCommand{"new", menu::newEntry},
    NamedCommand{"create_default", menu::createDefault},
    NamedCommand{"get", menu::get},
    NamedCommand{"items", menu::items},
    NamedCommand{"append", menu::append},
    NamedCommand{"prepend", menu::prepend},
    NamedCommand{"insert", menu::insert},
    NamedCommand{"remove", menu::remove},
    NamedCommand{"remove_at", menu::removeAt},
    NamedCommand{"text", menu::text},
    NamedCommand{"set_text", menu::setText},
    NamedCommand{"is_enabled", menu::isEnabled},
    NamedCommand{"set_enabled", menu::setEnabled},
    NamedCommand{"is_checked", menu::isChecked},
    NamedCommand{"set_checked", menu::setChecked},
    NamedCommand{"set_accelerator", menu::setAccelerator},
    NamedCommand{"set_icon", menu::setIcon},
    NamedCommand{"set_as_app_menu", menu::setAsAppMenu},
    NamedCommand{"set_as_window_menu", menu::setAsWindowMenu},
    NamedCommand{"set_as_help_menu_for_nsapp", menu::setAsHelpMenuForApp},
    NamedCommand{"set_as_windows_menu_for_nsapp", menu::setAsWindowsMenuForApp},
    NamedCommand{"popup", menu::popup},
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

bool MenuFamily::handle(const CommandCall& call) {
  for (const auto& command : menuCommands) {
    if (command.name != call.command) continue;
    // handle() runs on the main thread, where the menu model lives with the system menus.
    command.run(call, *registry_);
    return true;
  }
  return false;
}

void MenuFamily::onExit() {
  // Channels hold the shell; letting them go ends them and the page hears the end.
  registry_->clearChannels();
}

}  // namespace plyx::bridge
