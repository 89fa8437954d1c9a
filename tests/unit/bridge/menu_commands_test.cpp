// plugin:menu| through the whole shell on the headless backend: menus built
// by the page in its web view's table, changed, installed as the application
// or window menu, popped up, and item clicks delivered on the item's channel.

#include <gtest/gtest.h>

#include "app/platform/headless/headless_window.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using platform::MenuNode;

// Builds the text form in which a page names a callback as a channel: channel(41) gives
// __CHANNEL__:41.
std::string channel(int id) { return "__CHANNEL__:" + std::to_string(id); }

// The script the shell runs in the page for one channel message. The message must already be JSON
// text, quotes included: 41, "\"x\"" and 0 end in runCallback(41, { message: "x", index: 0 }). The
// index counts the messages of one channel from zero.
std::string messageScript(int callback, const std::string& message, int index) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callback) + ", { message: " + message +
         ", index: " + std::to_string(index) + " })";
}

// The shared answer for an id that is unknown or holds another kind; dump prints the id as it
// would stand in JSON.
std::string invalidId(const json& rid) { return "The resource id " + rid.dump() + " is invalid."; }

// GoogleTest builds a new fixture for each test, so each one starts with its own shell, an
// untouched resource table and the start-up menu installed. Ids from one test mean nothing in
// another.
class MenuCommands : public ::testing::Test {
 protected:
  // `new` that must succeed: [resource id, item id].
  json make(const std::string& kind, const json& options = json::object(), int handler = 1) {
    // An ASSERT cannot be used in a function that returns a value, so a failed call is recorded
    // here and the test goes on with the failure's value. The menu or item gets channel 1 unless
    // the test names one.
    const auto answer = page.call("plugin:menu|new", {{"kind", kind}, {"options", options}, {"handler", channel(handler)}});
    EXPECT_TRUE(answer.ok) << answer;
    return answer.value;
  }
  // A reference the page would hold: [resource id, kind].
  static json ref(const json& made, const std::string& kind) { return json::array({made[0], kind}); }

  test::TestShell::Answer menu(const std::string& command, const json& args) {
    return page.call("plugin:menu|" + command, args);
  }
  // Answers a copy taken at the time of the call. After a command that changes the menu, ask
  // again; an older copy keeps its old texts and flags.
  std::optional<MenuNode> appMenu() {
    return page.onMain([this] { return page.platform().applicationMenu(); });
  }
  // Stands in for the user's click. The id is captured by value, so the closure handed to the main
  // thread has its own string.
  bool click(const std::string& id) {
    return page.onMain([this, id] { return page.platform().activateMenuItem(id); });
  }

  test::TestShell page;
};

// Covers the whole path of a click: an item made on its own, placed by reference in a submenu that
// is described inline, installed with the bar, then activated by its item id.
TEST_F(MenuCommands, ClickOnAnInstalledItemSendsItsIdOnItsChannel) {
  const auto item = make("MenuItem", {{"id", "x"}, {"text", "Do it"}}, 41);
  EXPECT_EQ(item[1], "x");
  const auto bar = make("Menu", {{"items", {{{"text", "File"}, {"items", {ref(item, "MenuItem")}}}}}});
  // Installing takes the menu's resource id, while clicks and findById use item ids such as "x";
  // the two are not interchangeable.
  const auto replaced = menu("set_as_app_menu", {{"rid", bar[0]}});
  ASSERT_TRUE(replaced.ok) << replaced;

  const auto installed = appMenu();
  ASSERT_TRUE(installed && installed->findById("x"));
  EXPECT_EQ(installed->findById("x")->text, "Do it");

  // Making and installing the menu may run scripts as well, so the count is taken just before the
  // click and only later scripts are compared.
  const auto before = page.scriptCount();
  ASSERT_TRUE(click("x"));
  EXPECT_EQ(page.scriptsSince(before), std::vector<std::string>{messageScript(41, "\"x\"", 0)});
  ASSERT_TRUE(click("x"));
  // The second message on channel 41 carries index 1, so the page can keep messages in order.
  EXPECT_EQ(page.scriptsSince(before).back(), messageScript(41, "\"x\"", 1));
}

// Channels are found by item id, not by item. Three items share one id here, so each later one
// takes over the id from the one before it, and a single click gives a single message.
TEST_F(MenuCommands, TheChannelGivenLastHearsBothItemsOfOneId) {
  const auto first = make("MenuItem", {{"id", "same"}, {"text", "one"}}, 51);
  const auto second = make("MenuItem", {{"id", "same"}, {"text", "two"}}, 52);
  // A payload's handler counts as well, and comes last here.
  const auto bar = make("Menu", {{"items", {ref(first, "MenuItem"), ref(second, "MenuItem"),
                                             {{"text", "three"}, {"id", "same"}, {"handler", channel(53)}}}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", bar[0]}}).ok);
  const auto before = page.scriptCount();
  ASSERT_TRUE(click("same"));
  const auto scripts = page.scriptsSince(before);
  // The replaced channels ended (their end markers), then the click went to 53.
  ASSERT_FALSE(scripts.empty());
  // End markers of channels 51 and 52 may come before it, so only the last script is compared. It
  // has index 0 because channel 53 had sent nothing yet.
  EXPECT_EQ(scripts.back(), messageScript(53, "\"same\"", 0));
  for (const auto& script : scripts) {
    // The search text runs up to the word message, so it matches a delivered click but not an end
    // marker for the same callback.
    EXPECT_EQ(script.find("runCallback(51, { message"), std::string::npos);
    EXPECT_EQ(script.find("runCallback(52, { message"), std::string::npos);
  }
}

// A `new` or `append` that fails keeps none of the channels its items named:
// the item "kept" of an installed menu still reports to its own channel.
TEST_F(MenuCommands, AFailedCallLeavesNoChannelBehind) {
  // This item holds the id "kept" with channel 71 before either failing call is made.
  const auto bar = make("Menu", {{"items", {{{"text", "kept"}, {"id", "kept"}, {"handler", channel(71)}}}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", bar[0]}}).ok);
  // Valid in itself, and it reuses the id "kept". If its channel outlived the failed call, the
  // click below would arrive at 72.
  const json stealing{{"text", "thief"}, {"id", "kept"}, {"handler", channel(72)}};
  // The unknown key in the accelerator makes any call that contains this entry fail.
  const json broken{{"text", "bad"}, {"accelerator", "Ctrl+Nonsense"}};
  // The valid entry comes before the broken one at both levels, so it has already been read when
  // the failure occurs and its channel has to be given up again.
  const auto failedNew = page.call("plugin:menu|new", {{"kind", "Menu"},
                                                       {"options", {{"items", {stealing, {{"text", "more"}, {"items", {stealing, broken}}}}}}},
                                                       {"handler", channel(73)}});
  EXPECT_FALSE(failedNew.ok);
  // The same through append on the installed menu, with the valid entry one level down.
  const auto failedAppend = menu("append", {{"rid", bar[0]}, {"kind", "Menu"},
                                            {"items", {{{"text", "sub"}, {"items", {stealing, broken}}}}}});
  EXPECT_FALSE(failedAppend.ok);
  const auto before = page.scriptCount();
  ASSERT_TRUE(click("kept"));
  // The failed calls' channels only end (the page hears their end); the click goes to 71.
  std::vector<std::string> messages;
  for (const auto& script : page.scriptsSince(before))
    if (script.find("{ message") != std::string::npos) messages.push_back(script);
  // Index 0 also shows that channel 71 had no message before this click.
  EXPECT_EQ(messages, std::vector<std::string>{messageScript(71, "\"kept\"", 0)});
}

// The bar itself was made with channel 1, and that hears nothing either: a click is not passed up
// to the menu that holds the item.
TEST_F(MenuCommands, ItemsWithoutAChannelSendNothing) {
  const auto bar = make("Menu", {{"items", {{{"text", "quiet"}, {"id", "quiet"}},
                                            {{"item", "Minimize"}}}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", bar[0]}}).ok);
  const auto before = page.scriptCount();
  EXPECT_TRUE(click("quiet"));
  EXPECT_TRUE(page.scriptsSince(before).empty());
}

// The command answers the menu it replaced as a new table entry, which is the page's only way to
// put the start-up menu back. The test swaps there and back.
TEST_F(MenuCommands, ReplacingTheStartUpMenuAnswersIt) {
  const auto bar = make("Menu", {{"id", "page-bar"}});
  const auto replaced = menu("set_as_app_menu", {{"rid", bar[0]}});
  ASSERT_TRUE(replaced.ok);
  ASSERT_TRUE(replaced.value.is_array() && replaced.value.size() == 2) << replaced;
  // The id answered stands for the old menu, not for the one just installed.
  EXPECT_NE(replaced.value[0], bar[0]);
  // The start-up menu: its submenus, titled as the application menu of the shell.
  const auto children = menu("items", {{"rid", replaced.value[0]}, {"kind", "Menu"}});
  ASSERT_TRUE(children.ok) << children;
  std::vector<std::string> titles;
  for (const auto& child : children.value) {
    EXPECT_EQ(child[1], "Submenu");
    // Children come as pairs of resource id and kind, and the text command needs both to find the
    // title.
    titles.push_back(menu("text", {{"rid", child[0]}, {"kind", "Submenu"}}).value.get<std::string>());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Plyx", "File", "Edit", "View", "Window", "Help"}));
  // The window submenu can be found by its fixed item id, whatever its title is.
  EXPECT_TRUE(menu("get", {{"rid", replaced.value[0]}, {"kind", "Menu"}, {"id", "__shell_window_menu__"}}).value.is_array());
  EXPECT_EQ(appMenu()->id, "page-bar");

  // Installing the start-up menu again answers the page's menu.
  const auto back = menu("set_as_app_menu", {{"rid", replaced.value[0]}});
  ASSERT_TRUE(back.ok);
  // Compared by item id, which belongs to the menu; the resource id in the answer is only a table
  // entry.
  EXPECT_EQ(back.value[1], "page-bar");
  // The help submenu belongs to the start-up menu, so finding it shows that this menu is installed
  // again.
  EXPECT_TRUE(appMenu()->findById("__shell_help_menu__"));
}

// A window menu is replaced in the same way as the application menu, except that a window may have
// had none, which is answered with null.
TEST_F(MenuCommands, WindowMenusAnswerTheOneTheyReplaced) {
  const auto first = make("Menu", {{"id", "first"}});
  const auto second = make("Menu", {{"id", "second"}});
  // Without a window argument the command acts on the caller's own window. The next call names
  // "main" and is told it replaced "first", so both reached the same one.
  const auto none = menu("set_as_window_menu", {{"rid", first[0]}});
  ASSERT_TRUE(none.ok) << none;
  EXPECT_TRUE(none.value.is_null());
  const auto replaced = menu("set_as_window_menu", {{"rid", second[0]}, {"window", "main"}});
  ASSERT_TRUE(replaced.ok);
  EXPECT_EQ(replaced.value[1], "first");
  EXPECT_NE(replaced.value[0], first[0]);  // a new table entry for the same menu
  // Commands know this window by the label "main", while the headless platform finds it under
  // "Plyx".
  EXPECT_EQ(page.onMain([this] { return page.platform().window("Plyx")->menu()->id; }), "second");

  // An unknown label is a failure, unlike a window without a menu.
  const auto missing = menu("set_as_window_menu", {{"rid", first[0]}, {"window", "other"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found");
}

// Items are shared with the menu that holds them, not copied into it: each change goes through the
// item's own resource id, and the installed menu shows it without being installed again.
TEST_F(MenuCommands, ChangesToAnInstalledMenuAreShown) {
  const auto check = make("Check", {{"id", "c"}, {"text", "Wrap"}, {"checked", false}});
  const auto plain = make("MenuItem", {{"id", "p"}, {"text", "Plain"}});
  const auto sub = make("Submenu", {{"id", "s"}, {"text", "View"}, {"items", {ref(check, "Check")}}});
  // The check item sits two levels down, so changing it must reach the shown menu through the
  // submenu.
  const auto bar = make("Menu", {{"items", {ref(sub, "Submenu")}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", bar[0]}}).ok);

  ASSERT_TRUE(menu("set_text", {{"rid", check[0]}, {"kind", "Check"}, {"text", "Wrap lines"}}).ok);
  ASSERT_TRUE(menu("set_enabled", {{"rid", sub[0]}, {"kind", "Submenu"}, {"enabled", false}}).ok);
  ASSERT_TRUE(menu("set_checked", {{"rid", check[0]}, {"checked", true}}).ok);
  ASSERT_TRUE(menu("set_accelerator", {{"rid", check[0]}, {"kind", "Check"}, {"accelerator", "CmdOrCtrl+Shift+W"}}).ok);
  ASSERT_TRUE(menu("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {ref(plain, "MenuItem")}}}).ok);
  // Taken after the five changes, since appMenu answers a copy.
  auto shown = appMenu();
  ASSERT_TRUE(shown);
  const auto* c = shown->findById("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, MenuNode::Kind::Check);
  EXPECT_EQ(c->text, "Wrap lines");
  EXPECT_TRUE(c->checked);
  // CmdOrCtrl and Shift set the first two flags, and the key is kept apart from them.
  EXPECT_EQ(c->accelerator, (platform::Accelerator{true, true, false, false, "W"}));
  EXPECT_FALSE(shown->findById("s")->enabled);
  EXPECT_TRUE(shown->findById("p"));

  // Reading back through the commands must agree with what the platform shows.
  EXPECT_EQ(menu("text", {{"rid", check[0]}, {"kind", "Check"}}).value, "Wrap lines");
  EXPECT_EQ(menu("is_enabled", {{"rid", sub[0]}, {"kind", "Submenu"}}).value, false);
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, true);

  // The user's click flips a check item, as a system check item does.
  ASSERT_TRUE(menu("set_enabled", {{"rid", sub[0]}, {"kind", "Submenu"}, {"enabled", true}}).ok);
  ASSERT_TRUE(click("c"));
  // The item was set to checked above, so one click leaves it unchecked, and the page sees the
  // user's change through the same command.
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);

  // A null accelerator clears the shortcut, whereas the unreadable one below is a failure.
  ASSERT_TRUE(menu("set_accelerator", {{"rid", check[0]}, {"kind", "Check"}, {"accelerator", nullptr}}).ok);
  EXPECT_FALSE(appMenu()->findById("c")->accelerator);
  const auto bad = menu("set_accelerator", {{"rid", check[0]}, {"kind", "Check"}, {"accelerator", "Ctrl+Nope"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, R"(invalid accelerator "Ctrl+Nope": unrecognised key "Nope")");

  // An item is removed by a reference of id and kind, the same pair that places it.
  ASSERT_TRUE(menu("remove", {{"rid", sub[0]}, {"kind", "Submenu"}, {"item", ref(check, "Check")}}).ok);
  EXPECT_FALSE(appMenu()->findById("c"));
}

// Positions count from zero among the direct children. The test keeps changing one menu, so each
// expected list depends on the steps before it.
TEST_F(MenuCommands, ChildrenInOrder) {
  const auto a = make("MenuItem", {{"id", "a"}, {"text", "a"}});
  const auto nested = make("MenuItem", {{"id", "deep"}, {"text", "deep"}});
  const auto sub = make("Submenu", {{"id", "sub"}, {"text", "sub"}, {"items", {ref(nested, "MenuItem")}}});
  const auto m = make("Menu", {{"items", {ref(a, "MenuItem"), ref(sub, "Submenu")}}});
  const json target{{"rid", m[0]}, {"kind", "Menu"}};
  // Reads the order back as texts, with "-" for predefined items. Each call asks for the children
  // anew and so makes new table entries, but leaves the menu as it is.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& child : menu("items", target).value) {
      const auto kind = child[1].get<std::string>();
      out.push_back(kind == "Predefined" ? "-" : menu("text", {{"rid", child[0]}, {"kind", kind}}).value.get<std::string>());
    }
    return out;
  };
  // Adds the id and kind of the tested menu to a command's own arguments. The arguments are taken
  // by value, so the caller's object is not changed.
  auto with = [&](json args) {
    args.update(target);
    return args;
  };

  // A list keeps its order wherever it goes in: a, sub becomes p1, p2, a, sub, not p2, p1.
  ASSERT_TRUE(menu("prepend", with({{"items", {{{"text", "p1"}}, {{"text", "p2"}}}}})).ok);
  ASSERT_TRUE(menu("append", with({{"items", {{{"item", "Separator"}}}}})).ok);
  // With p1, p2 and a at 0 to 2, position 3 is that of sub, so i1 and i2 go in just before it.
  ASSERT_TRUE(menu("insert", with({{"items", {{{"text", "i1"}}, {{"text", "i2"}}}}, {"position", 3}})).ok);
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p2", "a", "i1", "i2", "sub", "-"}));

  // Asking twice answers new table entries for the same children.
  const auto once = menu("items", target).value;
  const auto twice = menu("items", target).value;
  ASSERT_EQ(once.size(), twice.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    EXPECT_NE(once[i][0], twice[i][0]);
    EXPECT_EQ(once[i][1], twice[i][1]);
  }

  // Answers a pair of resource id and kind. The id is a new one for the same item, as its text
  // below shows.
  const auto found = menu("get", with({{"id", "a"}}));
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.value[1], "MenuItem");
  EXPECT_NE(found.value[0], a[0]);
  EXPECT_EQ(menu("text", {{"rid", found.value[0]}, {"kind", "MenuItem"}}).value, "a");
  // Only direct children are searched.
  EXPECT_TRUE(menu("get", with({{"id", "deep"}})).value.is_null());
  // The same id is found once the submenu that directly holds it is asked.
  EXPECT_TRUE(menu("get", {{"rid", sub[0]}, {"kind", "Submenu"}, {"id", "deep"}}).value.is_array());

  // The removed item is answered as a new entry and stays usable; its text can still be read
  // outside the menu.
  const auto removed = menu("remove_at", with({{"position", 0}}));
  ASSERT_TRUE(removed.ok);
  EXPECT_EQ(menu("text", {{"rid", removed.value[0]}, {"kind", "MenuItem"}}).value, "p1");
  // Six items remain at positions 0 to 5, so position 6 holds nothing. That is answered with null,
  // not as a failure, and the menu stays as it was.
  const auto beyond = menu("remove_at", with({{"position", 6}}));
  EXPECT_TRUE(beyond.ok);
  EXPECT_TRUE(beyond.value.is_null());
  EXPECT_EQ(ids(), (std::vector<std::string>{"p2", "a", "i1", "i2", "sub", "-"}));

  // This item is in the menu only as a child of sub, and remove looks no deeper than get does.
  const auto notChild = menu("remove", with({{"item", ref(nested, "MenuItem")}}));
  EXPECT_FALSE(notChild.ok);
  EXPECT_EQ(notChild.value, "menu error: the item is not a child of this menu");
  // Here a position out of range is a failure, unlike in remove_at: position 7 lies beyond the end
  // of six items.
  const auto past = menu("insert", with({{"items", {{{"text", "z"}}}}, {"position", 7}}));
  EXPECT_FALSE(past.ok);
  EXPECT_EQ(past.value, "menu error: position 7 is past the end of the menu, which has 6 items");
  // A submenu inside itself would have no end when the menu is shown or searched.
  const auto itself = menu("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {ref(sub, "Submenu")}}});
  EXPECT_EQ(itself.value, "menu error: a submenu cannot be placed inside itself");
  // A top-level menu cannot be a child at all, so it is refused for its kind.
  const auto topLevel = menu("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {ref(m, "Menu")}}});
  EXPECT_EQ(topLevel.value, "unexpected menu item kind");
}

// An inline entry does not name its kind; the keys it carries decide, tried in a fixed order. An
// entry that fits several kinds becomes the first of them.
TEST_F(MenuCommands, EntriesBecomeTheKindTheyFirstFit) {
  const auto m = make("Menu");
  // Each row holds keys of more than one kind where it can. The first has item and text and
  // becomes Predefined; the second has checked and items and becomes Check, not Submenu.
  const std::pair<json, const char*> entries[] = {
      {{{"item", "Copy"}, {"text", "x"}}, "Predefined"},
      {{{"text", "x"}, {"checked", true}, {"items", json::array()}}, "Check"},
      {{{"text", "x"}, {"icon", "Add"}}, "Icon"},
      {{{"text", "x"}, {"items", json::array()}}, "Submenu"},
      {{{"text", "x"}}, "MenuItem"},
  };
  json items = json::array();
  for (const auto& [entry, kind] : entries) items.push_back(entry);
  // All entries go in with one call, so child i comes from row i.
  ASSERT_TRUE(menu("append", {{"rid", m[0]}, {"kind", "Menu"}, {"items", items}}).ok);
  const auto children = menu("items", {{"rid", m[0]}, {"kind", "Menu"}}).value;
  ASSERT_EQ(children.size(), std::size(entries));
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i][1], entries[i].second) << i;

  // The entry has neither item nor text, so no kind fits. The whole items argument is refused,
  // with no hint of which key was lacking.
  const auto none = menu("append", {{"rid", m[0]}, {"kind", "Menu"}, {"items", {{{"checked", true}}}}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value,
            "invalid args `items` for command `append`: data did not match any variant of untagged enum "
            "MenuItemPayloadKind");
}

// Three checks come one after another: the arguments are read, then the operation must exist for
// the named kind, and only then is the id looked up. Id 4242 holds nothing, yet set_text without a
// text reports the missing text, and items on a Check reports the kind.
TEST_F(MenuCommands, ResourceIdsMustHoldTheNamedKind) {
  const auto item = make("MenuItem", {{"text", "plain"}});
  const auto m = make("Menu");
  // A live id in the same table that holds no menu at all, for the row that asks for its items.
  const auto image = page.call("plugin:image|new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}});
  struct Row {
    const char* command;
    json args;
    std::string message;
  };
  const Row rows[] = {
      {"is_checked", {{"rid", item[0]}}, invalidId(item[0])},
      {"set_checked", {{"rid", item[0]}, {"checked", true}}, invalidId(item[0])},
      {"text", {{"rid", item[0]}, {"kind", "Check"}}, invalidId(item[0])},
      {"text", {{"rid", 4242}, {"kind", "MenuItem"}}, invalidId(4242)},
      {"items", {{"rid", m[0]}, {"kind", "Submenu"}}, invalidId(m[0])},
      {"items", {{"rid", image.value}, {"kind", "Menu"}}, invalidId(image.value)},
      {"set_as_app_menu", {{"rid", item[0]}}, invalidId(item[0])},
      {"set_as_window_menu", {{"rid", item[0]}}, invalidId(item[0])},
      {"set_as_help_menu_for_nsapp", {{"rid", m[0]}}, invalidId(m[0])},
      {"set_as_windows_menu_for_nsapp", {{"rid", m[0]}}, invalidId(m[0])},
      {"append", {{"rid", m[0]}, {"kind", "Menu"}, {"items", {json::array({item[0], "Check"})}}}, invalidId(item[0])},
      // Operations the kind does not have, whatever the id holds.
      {"get", {{"rid", item[0]}, {"kind", "MenuItem"}, {"id", "x"}}, "unexpected menu item kind"},
      {"items", {{"rid", 4242}, {"kind", "Check"}}, "unexpected menu item kind"},
      {"text", {{"rid", m[0]}, {"kind", "Menu"}}, "unexpected menu item kind"},
      {"is_enabled", {{"rid", m[0]}, {"kind", "Predefined"}}, "unexpected menu item kind"},
      {"set_accelerator", {{"rid", m[0]}, {"kind", "Submenu"}, {"accelerator", "K"}}, "unexpected menu item kind"},
      {"set_icon", {{"rid", item[0]}, {"kind", "MenuItem"}, {"icon", "Add"}}, "unexpected menu item kind"},
      {"popup", {{"rid", item[0]}, {"kind", "MenuItem"}}, "unexpected menu item kind"},
      // Arguments are read before anything is looked up.
      {"set_text", {{"rid", 4242}, {"kind", "MenuItem"}},
       "invalid args `text` for command `set_text`: command set_text missing required key text"},
      {"text", {{"rid", item[0]}, {"kind", "Item"}},
       "invalid args `kind` for command `text`: unknown variant `Item`, expected one of `Menu`, `MenuItem`, "
       "`Predefined`, `Submenu`, `Check`, `Icon`"},
  };
  for (const auto& row : rows) {
    const auto answer = menu(row.command, row.args);
    EXPECT_FALSE(answer.ok) << row.command << " " << row.args.dump();
    EXPECT_EQ(answer.value, row.message) << row.command << " " << row.args.dump();
  }
}

// Makes each kind with few options to show the defaults, then looks at the platform's nodes for
// what the commands cannot read back.
TEST_F(MenuCommands, NewMakesEveryKind) {
  const auto answer = page.call("plugin:menu|new", {{"kind", "Icon"},
                                                    {"options", {{"id", "ico"}, {"text", "Trash"}, {"icon", "TrashFull"},
                                                                 {"accelerator", "Super+Delete"}, {"enabled", false}}},
                                                    {"handler", channel(3)}});
  ASSERT_TRUE(answer.ok);
  // [resource id, item id], in that order.
  EXPECT_EQ(answer.text, "[" + answer.value[0].dump() + ",\"ico\"]");

  // Most predefined items are named by a plain string. About carries data, so it is an object with
  // the name as its one key.
  const auto about = make("Predefined", {{"item", {{"About", {{"name", "Plyx"}, {"version", "9"}}}}}, {"id", "ignored"}});
  // An id given for a predefined item has no effect, so the test has to use the one that was
  // answered.
  EXPECT_NE(about[1], "ignored");
  // The text is built from the name in the item's data, as no text option was given.
  EXPECT_EQ(menu("text", {{"rid", about[0]}, {"kind", "Predefined"}}).value, "About Plyx");
  const auto quit = make("Predefined", {{"item", "Quit"}, {"text", "Leave"}});
  // A text option takes the place of the built-in wording, which the Copy item below keeps.
  EXPECT_EQ(menu("text", {{"rid", quit[0]}, {"kind", "Predefined"}}).value, "Leave");
  const auto copy = make("Predefined", {{"item", "Copy"}});
  EXPECT_EQ(menu("text", {{"rid", copy[0]}, {"kind", "Predefined"}}).value, "Copy");
  const auto check = make("Check", {{"text", "c"}});
  // Without options a check item starts unchecked and enabled.
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);
  EXPECT_EQ(menu("is_enabled", {{"rid", check[0]}, {"kind", "Check"}}).value, true);
  const auto unnamed = make("MenuItem");
  const auto unnamed2 = make("MenuItem");
  // Items without an id each get one of their own; with a shared one, a click could not tell them
  // apart.
  EXPECT_NE(unnamed[1], unnamed2[1]);
  EXPECT_EQ(menu("text", {{"rid", unnamed[0]}, {"kind", "MenuItem"}}).value, "");

  const auto m = make("Menu", {{"items", {json::array({answer.value[0], "Icon"}), json::array({about[0], "Predefined"})}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", m[0]}}).ok);
  const auto shown = appMenu();
  const auto* icon = shown->findById("ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->kind, MenuNode::Kind::Icon);
  EXPECT_FALSE(icon->enabled);
  // The page names the icon TrashFull, and the platform gets the name this desktop uses for it.
  EXPECT_EQ(icon->icon, platform::MenuIcon(std::string("user-trash-full")));
  // Super sets the fourth flag, and Delete is kept as a named key.
  EXPECT_EQ(icon->accelerator, (platform::Accelerator{false, false, false, true, "Delete"}));
  const auto* aboutNode = shown->findById(about[1].get<std::string>());
  // Found by its generated id. Both the node and its data are checked first, since the next lines
  // read through them.
  ASSERT_TRUE(aboutNode && aboutNode->about);
  EXPECT_EQ(aboutNode->predefined, platform::PredefinedItem::About);
  EXPECT_EQ(aboutNode->about->version, "9");

  // A predefined item without `item` fails, and the shell keeps answering.
  const auto noItem = page.call("plugin:menu|new", {{"kind", "Predefined"}, {"handler", channel(1)}});
  EXPECT_FALSE(noItem.ok);
  EXPECT_EQ(noItem.value, "a predefined menu item needs the `item` option");
  const auto noHandler = page.call("plugin:menu|new", {{"kind", "Menu"}});
  EXPECT_EQ(noHandler.value, "invalid args `handler` for command `new`: command new missing required key handler");
  const auto badHandler = page.call("plugin:menu|new", {{"kind", "Menu"}, {"handler", "7"}});
  EXPECT_EQ(badHandler.value, "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format");
  const auto badAccelerator = page.call(
      "plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+"}}}, {"handler", channel(1)}});
  EXPECT_EQ(badAccelerator.value, R"(invalid accelerator "Ctrl+": unrecognised key "+")");
  // An item made before the failed calls can still be read, so none of them disturbed the table.
  EXPECT_TRUE(menu("text", {{"rid", copy[0]}, {"kind", "Predefined"}}).ok);
}

// An icon can be given as an image's resource id, an inline image, a system image name or null.
// The JSON type of the value decides which reading applies.
TEST_F(MenuCommands, IconsFromImages) {
  // One pixel with four different bytes, so a change in their order would show.
  const auto image = page.call("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  const auto item = make("Icon", {{"id", "i"}, {"text", "pic"}, {"icon", image.value}});
  const auto m = make("Menu", {{"items", {ref(item, "Icon")}}});
  ASSERT_TRUE(menu("set_as_app_menu", {{"rid", m[0]}}).ok);
  EXPECT_EQ(appMenu()->findById("i")->icon, platform::MenuIcon(platform::RgbaImage{1, 1, {1, 2, 3, 4}}));

  const json target{{"rid", item[0]}, {"kind", "Icon"}};
  // Works on a copy of the target, so no call sees the icon of the one before.
  auto setIcon = [&](const json& icon) {
    json args = target;
    args["icon"] = icon;
    return menu("set_icon", args);
  };
  ASSERT_TRUE(setIcon({{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}}).ok);
  EXPECT_EQ(appMenu()->findById("i")->icon, platform::MenuIcon(platform::RgbaImage{1, 1, {9, 9, 9, 9}}));
  ASSERT_TRUE(setIcon("Home").ok);
  // The known name Home becomes the desktop's own icon name, go-home, and no pixels are stored.
  EXPECT_EQ(appMenu()->findById("i")->icon, platform::MenuIcon(std::string("go-home")));
  // A system image with nothing near it on this desktop shows no icon.
  ASSERT_TRUE(setIcon("MobileMe").ok);
  EXPECT_FALSE(appMenu()->findById("i")->icon);
  ASSERT_TRUE(setIcon(nullptr).ok);
  EXPECT_FALSE(appMenu()->findById("i")->icon);

  // An array of numbers is taken as an encoded image, and a string that is no known icon name as a
  // path. Both are refused, because neither can be decoded here.
  EXPECT_EQ(setIcon(json::array({137, 80, 78, 71})).value, "expected RGBA image data, found raw bytes");
  EXPECT_EQ(setIcon("/tmp/icon.png").value, "expected RGBA image data, found a file path");
  EXPECT_EQ(setIcon(4242).value, invalidId(4242));
  // A boolean fits none of the forms, so it already fails while the argument is read.
  EXPECT_EQ(setIcon(true).value,
            "invalid args `icon` for command `set_icon`: data did not match any variant of untagged enum Icon");
  ASSERT_TRUE(page.call("plugin:resources|close", {{"rid", image.value}}).ok);
  // The same number worked as an icon earlier in this test. The id is looked up at each call, so
  // it fails once its entry is closed.
  EXPECT_EQ(setIcon(image.value).value, invalidId(image.value));
}

// The headless platform records each popup instead of drawing it, and the test reads position and
// menu from that record.
TEST_F(MenuCommands, PopupAtAPositionOrAtThePointer) {
  const auto m = make("Menu", {{"items", {{{"text", "one"}, {"id", "one"}, {"handler", channel(61)}}}}});
  const auto sub = make("Submenu", {{"text", "more"}});
  ASSERT_TRUE(menu("popup", {{"rid", m[0]}, {"kind", "Menu"}}).ok);
  ASSERT_TRUE(menu("popup", {{"rid", sub[0]}, {"kind", "Submenu"}, {"window", "main"},
                             {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}}).ok);
  // Must come before the physical position is sent, because that is divided by the window's scale:
  // 100 and 40 at scale 2 give the logical 50 and 20.
  page.onMain([this] { page.platform().window("Plyx")->setScaleFactor(2); });
  ASSERT_TRUE(menu("popup", {{"rid", m[0]}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 100}, {"y", 40}}}}}}).ok);
  const auto popups = page.onMain([this] { return page.platform().popups(); });
  // The record is in call order: at the pointer, then logical, then physical.
  ASSERT_EQ(popups.size(), 3u);
  // Without a position nothing is stored, which leaves the place to the pointer.
  EXPECT_FALSE(popups[0].at);
  EXPECT_TRUE(popups[0].menu.findById("one"));
  EXPECT_EQ(popups[1].menu.text, "more");
  EXPECT_EQ(popups[1].at, (platform::LogicalPosition{10, 20}));
  EXPECT_EQ(popups[2].at, (platform::LogicalPosition{50, 20}));
  // Beyond the screen: at its nearest edge. The window's content starts at
  // (100, 130) of a 1920x1080 monitor, in logical pixels at scale 2 (960x540).
  ASSERT_TRUE(menu("popup", {{"rid", m[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 1e300}, {"y", -1e12}}}}}}).ok);
  const auto far = page.onMain([this] { return page.platform().popups().back().at; });
  // Relative to the content at (100, 130), the last column 959 is 959 - 100 = 859, and the top row
  // 0 is 0 - 130 = -130.
  EXPECT_EQ(far, (platform::LogicalPosition{859, -130}));

  const auto before = page.scriptCount();
  ASSERT_TRUE(click("one"));
  // The menu was never installed as an application or window menu; popping it up is enough for its
  // clicks to reach channel 61.
  EXPECT_EQ(page.scriptsSince(before), std::vector<std::string>{messageScript(61, "\"one\"", 0)});

  const auto nowhere = menu("popup", {{"rid", m[0]}, {"kind", "Menu"}, {"window", "nope"}});
  EXPECT_EQ(nowhere.value, "window not found");
  // A bare pair of coordinates is refused, because it does not say whether it counts physical or
  // logical pixels.
  const auto badAt = menu("popup", {{"rid", m[0]}, {"kind", "Menu"}, {"at", {{"x", 1}, {"y", 2}}}});
  EXPECT_EQ(badAt.value,
            "invalid args `at` for command `popup`: invalid type: object, expected an object with one key, Physical or "
            "Logical");
}

// create_default answers a menu as a table entry, and its submenus are reached from there like
// those of a menu the page built.
TEST_F(MenuCommands, DefaultMenuAndSystemMenuRegistration) {
  const auto made = menu("create_default", json::object());
  ASSERT_TRUE(made.ok);
  ASSERT_TRUE(made.value.is_array());
  // The fixed item id finds the window submenu without relying on its place in the bar.
  const auto window = menu("get", {{"rid", made.value[0]}, {"kind", "Menu"}, {"id", "__shell_window_menu__"}});
  ASSERT_TRUE(window.value.is_array());
  EXPECT_EQ(window.value[1], "Submenu");
  const auto items = menu("items", {{"rid", window.value[0]}, {"kind", "Submenu"}}).value;
  ASSERT_EQ(items.size(), 4u);  // minimize, maximize, separator, close window
  EXPECT_EQ(menu("text", {{"rid", items[0][0]}, {"kind", "Predefined"}}).value, "Minimize");
  EXPECT_EQ(menu("text", {{"rid", items[3][0]}, {"kind", "Predefined"}}).value, "Close Window");

  // These commands take a submenu, not a whole menu. Here they succeed and answer null.
  for (const auto* command : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
    const auto answer = menu(command, {{"rid", window.value[0]}});
    EXPECT_TRUE(answer.ok) << command;
    EXPECT_TRUE(answer.value.is_null());
  }
}

// The commands are sent without arguments, yet none complains of a missing key: the answer is
// given for the plugin as a whole, before any command's arguments matter.
TEST(TrayCommands, AnswerThatNoTrayFamilyExists) {
  test::TestShell page;
  for (const auto* command : {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}) {
    const auto answer = page.call(std::string("plugin:tray|") + command, json::object());
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value, "plugin tray not found") << command;
  }
}

}  // namespace
}  // namespace plyx::bridge
