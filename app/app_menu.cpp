/*
 * Builds the default menu as a tree of MenuNode values, without installing it. The settings'
 * package name titles the first submenu and is passed to each predefined item, whose text comes
 * from the platform's facts about that item.
 */
#include "app/app_menu.hpp"

#include <array>
#include <utility>

#include "app/platform/predefined_items.hpp"
#include "app/settings.hpp"

namespace plyx {
namespace {

using platform::MenuNode;
using platform::PredefinedItem;

MenuNode predefined(PredefinedItem item, std::string_view appName) {
  MenuNode node;
  node.kind = MenuNode::Kind::Predefined;
  node.predefined = item;
  node.text = predefinedItemText(item, appName);
  return node;
}

MenuNode submenu(std::string text, std::string id, std::vector<MenuNode> children) {
  MenuNode node;
  node.kind = MenuNode::Kind::Submenu;
  node.text = std::move(text);
  node.id = std::move(id);
  node.children = std::move(children);
  return node;
}

}  // namespace

// Each "&" in the standard text is dropped, while one in the application's name survives because
// the name is added after the loop. The name is joined without a separator, so any space before it
// has to come from the standard text.
std::string predefinedItemText(PredefinedItem item, std::string_view appName) {
  const auto& facts = platform::predefinedItemFacts(item);
  std::string text;
  for (char c : facts.text)
    if (c != '&') text += c;
  if (facts.namesApp) text += appName;
  return text;
}

MenuNode defaultApplicationMenu(const AppSettings& settings) {
  const std::string& name = settings.package.name;
  auto item = [&](PredefinedItem kind) { return predefined(kind, name); };

  // Must be complete before the tree is built: the braces below copy the node, so later changes to
  // it would not reach the menu.
  MenuNode about = item(PredefinedItem::About);
  about.about = platform::AboutInfo{};
  about.about->name = settings.package.name;
  about.about->version = settings.package.version.toString();
  about.about->copyright = settings.bundle.copyright;
  if (settings.bundle.publisher) about.about->authors = {*settings.bundle.publisher};

  MenuNode menu;
  menu.kind = MenuNode::Kind::Menu;
  // Just the Window and Help submenus get an id; Help starts with no children.
  menu.children = {
      submenu(name, "", {about, item(PredefinedItem::Separator), item(PredefinedItem::Quit)}),
      submenu("File", "", {item(PredefinedItem::CloseWindow)}),
      submenu("Edit", "",
              {item(PredefinedItem::Undo), item(PredefinedItem::Redo), item(PredefinedItem::Separator),
               item(PredefinedItem::Cut), item(PredefinedItem::Copy), item(PredefinedItem::Paste),
               item(PredefinedItem::SelectAll)}),
      submenu("View", "", {item(PredefinedItem::Fullscreen)}),
      submenu("Window", std::string(windowMenuId),
              {item(PredefinedItem::Minimize), item(PredefinedItem::Maximize), item(PredefinedItem::Separator),
               item(PredefinedItem::CloseWindow)}),
      submenu("Help", std::string(helpMenuId), {}),
  };
  return menu;
}

}  // namespace plyx
