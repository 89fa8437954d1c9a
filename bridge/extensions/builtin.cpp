#include "bridge/extensions/builtin.hpp"

#include "bridge/extensions/image_extension.hpp"
#include "bridge/extensions/menu_extension.hpp"

namespace plyx::bridge {

std::vector<std::shared_ptr<Extension>> builtinFamilies() {
  // Each family adds one line here, in this order:
  //   path, event, window, webview, app, resources, image, menu
  // e.g. families.push_back(std::make_shared<PathFamily>());
  std::vector<std::shared_ptr<Extension>> families;
  families.push_back(std::make_shared<ImageFamily>());
  families.push_back(std::make_shared<MenuFamily>());
  return families;
}

Result<void> registerSharedRecords(const ShellHandle& shell) {
  (void)shell;
  return {};
}

}  // namespace plyx::bridge
