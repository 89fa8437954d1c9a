/*
 * Creates the built-in command families, one object of each, as a list in registration order.
 */
#include "bridge/families/builtin.hpp"

#include "bridge/families/app/app_family.hpp"
#include "bridge/families/event/event_family.hpp"
#include "bridge/families/image/image_family.hpp"
#include "bridge/families/menu/menu_family.hpp"
#include "bridge/families/path/path_family.hpp"
#include "bridge/families/resources/resources_family.hpp"
#include "bridge/families/webview/webview_family.hpp"
#include "bridge/families/window/window_family.hpp"

namespace plyx::bridge {

// Nothing is cached: a second call returns separate family objects. A type needs a default
// constructor to be added in this form, and a name() that no other family in the list uses.
std::vector<std::shared_ptr<Family>> builtinFamilies() {
  // Each family adds one line here; this is the registration order.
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

}  // namespace plyx::bridge
