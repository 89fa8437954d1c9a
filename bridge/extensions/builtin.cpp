/*
 * Creates the shell's built-in command families as one ordered list, through which the caller
 * reaches them by their common base type.
 */
#include "bridge/extensions/builtin.hpp"

#include "bridge/extensions/app_extension.hpp"
#include "bridge/extensions/event_extension.hpp"
#include "bridge/extensions/image_extension.hpp"
#include "bridge/extensions/menu_extension.hpp"
#include "bridge/extensions/path_extension.hpp"
#include "bridge/extensions/resources_extension.hpp"
#include "bridge/extensions/webview_extension.hpp"
#include "bridge/extensions/window_extension.hpp"

namespace plyx::bridge {

// Each call makes new family objects, so two lists share no state through them. The braces copy
// the shared pointers into the vector, not the families themselves.
std::vector<std::shared_ptr<Extension>> builtinFamilies() {
  // Each family adds one line here, in this order:
  //   path, event, window, webview, app, resources, image, menu
  return {
      std::make_shared<PathFamily>(),
      std::make_shared<EventFamily>(),
      std::make_shared<WindowFamily>(),
      std::make_shared<WebviewFamily>(),
      std::make_shared<AppFamily>(),
      std::make_shared<ResourcesFamily>(),
      std::make_shared<ImageFamily>(),
      std::make_shared<MenuFamily>(),
  };
}

Result<void> registerSharedRecords(const ShellHandle& shell) {
  (void)shell;
  return {};
}

}  // namespace plyx::bridge
