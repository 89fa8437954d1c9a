// Page events through the whole bridge on the headless backend: the four
// commands, the name rule, the addressing table, the shell's own window and
// web-view happenings and the close hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/platform/headless/headless_window.hpp"
#include "bridge/families/event/event_family.hpp"
#include "bridge/families/event/event_name.hpp"
#include "bridge/families/event/listener_registry.hpp"
#include "tests/unit/bridge/family_calls.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;
using testing::Answer;
using test::TestShell;
using testing::callCommand;
using testing::deliveriesSince;

// Drives the event commands and the shell's own happenings on a headless shell, then reads back
// what the page was told by parsing the scripts evaluated in it. Most tests follow one order:
// register listeners and keep their ids, note how many scripts have been evaluated so far, act,
// then compare the deliveries made since that mark. The ids tie a delivery back to the listener
// target that earned it, so the mark has to be taken after registering, which evaluates scripts
// too. Window and drag happenings are set off inside a main-thread task. The last test needs no
// shell and works on a bare registry with a delivery function of its own.
json target(const std::string& kind, std::optional<std::string> label = std::nullopt) {
  json t{{"kind", kind}};
  if (label) t["label"] = *label;
  return t;
}

// Registers a listener as the page does and returns its id.
std::uint32_t listen(TestShell& shell, const std::string& event, const json& on, std::uint32_t handler = 7) {
  const auto answer = callCommand(shell, "plugin:event|listen", json{{"event", event}, {"target", on}, {"handler", handler}});
  EXPECT_TRUE(answer.ok) << answer.text;
  // A refused call gives 0 instead of parsing the error text as a number; the expectation above
  // has already recorded the failure, and the test goes on.
  return answer.ok ? json::parse(answer.text).get<std::uint32_t>() : 0;
}

TEST(EventName, LettersAndDigitsOfEveryScriptAndFourMarks) {
  // The empty name passes, and so does a number that is no decimal digit, such as the superscript
  // two. The last two entries lie beyond U+FFFF and take four bytes per character in UTF-8, so the
  // check has to decode whole characters, not bytes or 16-bit units.
  for (const char* name : {"", "a-b/c:d_e", "shell://resize", "caf\u00e9", "\u00e9v\u00e9nement",
                           "\u041f\u0440\u0438\u0432\u0435\u0442", "\u540d\u524d", "\u0663\u0664", "\u05e9\u05dc\u05d5\u05dd",
                           "\ud55c\uae00", "x2", "\u00b2",
                           // Vowel signs are alphabetic (नेपाल), as are circled letters (Ⓐ); Roman numerals are numbers.
                           "\u0928\u0947\u092a\u093e\u0932", "\u24b6", "\u216b", "\U0001D400", "\U0001E900\U0001E950"})
    EXPECT_TRUE(isValidEventName(name)) << name;
  // The delivery script puts the name between single quotes, where a quote, a backslash or a line
  // break would end or change the literal. Malformed UTF-8 is refused as well: a byte that never
  // occurs, a lead byte without its continuation, an encoded surrogate. The precomposed é passes
  // above while e followed by U+0301 fails here, so names that look alike can differ in validity.
  for (const char* name : {"a b", "a.b", "\U0001F600", "party\U0001F389", "a'b", "a\"b", "a\\b", "a\nb", "a;b",
                           "\u2028", "a\u00a0b", "\xff", "\xc3", "\xed\xa0\x80" /* a surrogate */,
                           // A virama (नमस्ते) and a free combining accent are marks, not letters.
                           "\u0928\u092e\u0938\u094d\u0924\u0947", "e\u0301", "\u00a9", "\u2603"})
    EXPECT_FALSE(isValidEventName(name)) << name;
}

TEST(EventCommands, ListenDefinesThePageEntryAndAnswersAFreshId) {
  TestShell shell;
  // Taken before the first registration, because here the scripts that registering evaluates are
  // themselves under test.
  const auto before = shell.view().evaluatedScripts().size();
  const auto first = listen(shell, "caf\u00e9", target("Window", "main"), 77);
  const auto second = listen(shell, "caf\u00e9", target("Window", "main"), 78);
  EXPECT_NE(first, second);

  const auto scripts = shell.scriptsSince(before);
  // One script per registration. This has to hold before the first one is indexed below, hence the
  // assertion that stops the test.
  ASSERT_EQ(scripts.size(), 2u);
  // The target is written kind first; the entry is named by the decimal id.
  EXPECT_NE(scripts[0].find("'" + std::to_string(first) + "', { value: { target: {\"kind\":\"Window\",\"label\":\"main\"}, "
                            "handlerId: 77 }, configurable: true, enumerable: false, writable: false })"),
            std::string::npos)
      << scripts[0];
  // An object without a prototype inherits nothing, so a lookup under a name such as `constructor`
  // finds only what was put there.
  EXPECT_NE(scripts[0].find("Object.create(null)"), std::string::npos);

  // One emission reaches both, payload null when none is given.
  const auto mark = shell.view().evaluatedScripts().size();
  EXPECT_EQ(callCommand(shell, "plugin:event|emit", json{{"event", "caf\u00e9"}}), testing::ok("null"));
  const auto delivered = deliveriesSince(shell, mark);
  // Two listeners in one web view share a single script that carries both ids; a second delivery
  // here would mean the event was sent once per listener.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].event, "caf\u00e9");
  EXPECT_EQ(delivered[0].payload, nullptr);
  // Compared as a vector, so the order counts too: ids appear in the order of registration.
  EXPECT_EQ(delivered[0].ids, (std::vector<std::uint32_t>{first, second}));
}

TEST(EventCommands, UnlistenForgetsTheListenerAndIgnoresUnknownIds) {
  TestShell shell;
  const auto id = listen(shell, "gone", target("Any"));
  // 4000000000 is above the signed 32-bit limit of 2147483647 but within the unsigned one, so it
  // passes the argument check and is merely an id nobody holds. The listener registered under this
  // event must survive the call.
  EXPECT_EQ(callCommand(shell, "plugin:event|unlisten", json{{"event", "gone"}, {"eventId", 4000000000u}}),
            testing::ok("null"));
  // Here the event itself has never had a listener, which is answered just like an unknown id.
  EXPECT_EQ(callCommand(shell, "plugin:event|unlisten", json{{"event", "never"}, {"eventId", 1}}), testing::ok("null"));
  EXPECT_EQ(callCommand(shell, "plugin:event|unlisten", json{{"event", "gone"}, {"eventId", id}}), testing::ok("null"));

  const auto mark = shell.view().evaluatedScripts().size();
  // An emission that reaches nobody still succeeds with null; the only difference is that no
  // delivery script is evaluated.
  EXPECT_EQ(callCommand(shell, "plugin:event|emit", json{{"event", "gone"}, {"payload", 1}}), testing::ok("null"));
  EXPECT_TRUE(deliveriesSince(shell, mark).empty());
}

// Listener targets registered once; each row emits and names who is reached.
struct Addressing {
  // Becomes the suffix of the generated test name, so it must be unique within the table and made
  // of letters and digits.
  const char* name;
  std::optional<json> to;  // none: plain emit
  std::set<std::string> reached;
};

class EmitTo : public ::testing::TestWithParam<Addressing> {};

// Each row gets a fresh shell with the same eight listeners on one event, so rows cannot influence
// each other. The emission's target is the only thing that varies, and the ids delivered are
// turned back into the listener names the table uses.
TEST_P(EmitTo, SelectsByTheAddressingTable) {
  const auto& row = GetParam();
  TestShell shell;
  const std::vector<std::pair<std::string, json>> listeners{
      {"Any", target("Any")},
      {"App", target("App")},
      {"AnyLabel main", target("AnyLabel", "main")},
      {"Window main", target("Window", "main")},
      {"Webview main", target("Webview", "main")},
      {"WebviewWindow main", target("WebviewWindow", "main")},
      {"Window other", target("Window", "other")},
      {"AnyLabel other", target("AnyLabel", "other")},
  };
  std::map<std::uint32_t, std::string> byId;
  // Ids are the only thing a delivery tells about its listeners, hence the map from id to name.
  // The lookup further down uses `at`, which throws on an id that was not handed out here.
  for (const auto& [name, on] : listeners) byId[listen(shell, "sel", on)] = name;

  const auto mark = shell.view().evaluatedScripts().size();
  // Nested on purpose: the payload goes out as JSON, into the script and back through the parser,
  // and the object and the mixed list must come back equal.
  const json payload{{"n", 1}, {"list", {1, "two"}}};
  const auto answer = row.to ? callCommand(shell, "plugin:event|emit_to",
                                           json{{"target", *row.to}, {"event", "sel"}, {"payload", payload}})
                             : callCommand(shell, "plugin:event|emit", json{{"event", "sel"}, {"payload", payload}});
  EXPECT_EQ(answer, testing::ok("null"));
  const auto delivered = deliveriesSince(shell, mark);
  // One delivery whatever the number of listeners selected; the selection shows in the ids alone.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].payload, payload);
  std::set<std::string> reached;
  for (const auto id : delivered[0].ids) reached.insert(byId.at(id));
  EXPECT_EQ(reached, row.reached);
}

// The names must match the listener table in the test character for character, since the sets are
// compared as text.
const std::set<std::string> everyone{"Any",          "App",          "AnyLabel main", "Window main", "Webview main",
                                     "WebviewWindow main", "Window other", "AnyLabel other"};

// A listener on Any hears every row. An emission to Any equals a plain emit, and one to AnyLabel
// reaches every kind bearing that label. A specific kind reaches its own kind and AnyLabel with
// the same label, but not its siblings: Window main selects Window main and AnyLabel main, yet
// neither Webview main nor WebviewWindow main. App has no label, so it reaches only Any and App.
// An unknown label is no error and leaves just Any.
INSTANTIATE_TEST_SUITE_P(
    Events, EmitTo,
    ::testing::Values(
        Addressing{"emit", std::nullopt, everyone}, Addressing{"Any", target("Any"), everyone},
        Addressing{"AnyLabel", target("AnyLabel", "main"),
                   {"Any", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main"}},
        Addressing{"App", target("App"), {"Any", "App"}},
        Addressing{"Window", target("Window", "main"), {"Any", "Window main", "AnyLabel main"}},
        Addressing{"Webview", target("Webview", "main"), {"Any", "Webview main", "AnyLabel main"}},
        Addressing{"WebviewWindow", target("WebviewWindow", "main"), {"Any", "WebviewWindow main", "AnyLabel main"}},
        Addressing{"WindowOther", target("Window", "other"), {"Any", "Window other", "AnyLabel other"}},
        Addressing{"NobodyByThatLabel", target("Webview", "nobody"), {"Any"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCall {
  const char* name;
  std::string command;
  json body;
  // The plain text of the refusal; the comparison encodes it as a JSON string first, because that
  // is how the page receives it.
  std::string message;
};

class EventArguments : public ::testing::TestWithParam<BadCall> {};

TEST_P(EventArguments, AreRefusedWithTheBridgeText) {
  const auto& row = GetParam();
  TestShell shell;
  // No listener is registered in this test, so every script after this mark could only come from
  // the refused call.
  const auto mark = shell.view().evaluatedScripts().size();
  EXPECT_EQ(callCommand(shell, "plugin:event|" + row.command, row.body), testing::error(row.message));
  EXPECT_TRUE(shell.scriptsSince(mark).empty()) << "a refused call must not reach the page";
}

const std::string nameRule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// TargetFirst has both a wrong kind and a wrong name, and the message speaks of the target:
// `emit_to` reads its target before its event, and reordering the two would change the text.
// Numbers are neither wrapped nor rounded, so -1 and 1.5 are refused rather than turned into some
// other 32-bit id. A missing argument and a missing field inside the target have different
// wording.
INSTANTIATE_TEST_SUITE_P(
    Events, EventArguments,
    ::testing::Values(
        BadCall{"Space", "listen", json{{"event", "a b"}, {"target", target("Any")}, {"handler", 1}},
                "invalid args `event` for command `listen`: " + nameRule},
        BadCall{"Dot", "emit", json{{"event", "a.b"}}, "invalid args `event` for command `emit`: " + nameRule},
        BadCall{"Emoji", "emit_to", json{{"target", target("Any")}, {"event", "\U0001F600"}},
                "invalid args `event` for command `emit_to`: " + nameRule},
        BadCall{"NameNotText", "unlisten", json{{"event", 5}, {"eventId", 1}},
                "invalid args `event` for command `unlisten`: [json.exception.type_error.302] type must be string, but is number"},
        BadCall{"UnknownKind", "listen", json{{"event", "e"}, {"target", target("Everyone")}, {"handler", 1}},
                "invalid args `target` for command `listen`: unknown variant `Everyone`, expected one of `Any`, "
                "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        BadCall{"KindWithoutLabel", "emit_to", json{{"target", target("Window")}, {"event", "e"}},
                "invalid args `target` for command `emit_to`: missing field `label`"},
        BadCall{"TargetFirst", "emit_to", json{{"target", target("Nope")}, {"event", "a b"}},
                "invalid args `target` for command `emit_to`: unknown variant `Nope`, expected one of `Any`, "
                "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        BadCall{"NegativeHandler", "listen", json{{"event", "e"}, {"target", target("Any")}, {"handler", -1}},
                "invalid args `handler` for command `listen`: invalid type: number `-1`, expected an unsigned "
                "integer of 32 bits"},
        BadCall{"MissingHandler", "listen", json{{"event", "e"}, {"target", target("Any")}},
                "invalid args `handler` for command `listen`: command listen missing required key handler"},
        BadCall{"FractionalId", "unlisten", json{{"event", "e"}, {"eventId", 1.5}},
                "invalid args `eventId` for command `unlisten`: invalid type: number `1.5`, expected an unsigned "
                "integer of 32 bits"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventCommands, TheFamilyAnswersExactlyItsFourNames) {
  TestShell shell;
  EventFamily family;
  int answered = 0;
  // Builds a call for the family directly, past the bridge's own dispatch. The body is empty and
  // the resolver only counts, so an answer shows up as an increment whether it is a success or a
  // refusal.
  const auto callOf = [&](std::string name) {
    return CommandCall{std::move(name), BridgeBody(), {}, shell.shell().webview("main"), shell.shell(),
                       CallResolver("c", 1, 2, [&](BridgeResponse, CallbackId, CallbackId) { ++answered; }), {}};
  };
  // Names are matched exactly, including case and trailing blanks. Returning false means the call
  // is not this family's, and then it must not have been answered either, which the count of 0
  // confirms.
  for (const char* name : {"once", "register_listener", "Emit", "emit ", ""}) EXPECT_FALSE(family.handle(callOf(name))) << name;
  EXPECT_EQ(answered, 0);
  // True says that the family took the call, not that the command succeeded.
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"}) EXPECT_TRUE(family.handle(callOf(name))) << name;
  EXPECT_EQ(answered, 4) << "each known name is answered (here: refused for its missing arguments)";
}

// The shell's own happenings, addressed by the window's or web view's label.
TEST(ShellEvents, WindowHappeningsReachWindowListenersInPhysicalPixels) {
  TestShell shell;
  std::map<std::uint32_t, std::string> byId;
  // Six targets times seven events make 42 listeners. The map keeps only the target's name for
  // each id, since the delivery itself says which event it was.
  for (const auto& [name, on] :
       std::vector<std::pair<std::string, json>>{{"Any", target("Any")},
                                                 {"Window main", target("Window", "main")},
                                                 {"WebviewWindow main", target("WebviewWindow", "main")},
                                                 {"AnyLabel main", target("AnyLabel", "main")},
                                                 {"Webview main", target("Webview", "main")},
                                                 {"Window other", target("Window", "other")}})
    for (const char* event : {"shell://resize", "shell://move", "shell://drag-enter", "shell://drag-over",
                              "shell://drag-drop", "shell://drag-leave", "shell://theme-changed"})
      byId[listen(shell, event, on)] = name;

  const auto mark = shell.view().evaluatedScripts().size();
  (void)shell.shell().runOnMain([&] {
    auto* window = testing::mainWindow(shell);
    // Set before the resize and the move, because the expected pixels depend on it: 1000 by 700
    // becomes 2000 by 1400, and 10.5, 20 becomes 21, 40.
    window->setScaleFactor(2);
    window->resizeTo({1000, 700});
    window->moveTo({10.5, 20});
    window->changeTheme(platform::Theme::Dark);
    // Drag positions are not multiplied by the scale factor: 3, 4 arrives as 3, 4 although the
    // factor is 2.
    shell.view().drag({platform::DragStage::Enter, {"/tmp/a b.txt"}, {3, 4}});
    shell.view().drag({platform::DragStage::Over, {}, {5, 6}});
    shell.view().drag({platform::DragStage::Drop, {"/tmp/a b.txt"}, {5, 6}});
    shell.view().drag({platform::DragStage::Leave, {}, {}});
  });
  // Sizes reach the page as `width`, `height`, like every size the shell answers.
  const auto scripts = shell.scriptsSince(mark);
  // The order of keys can only be checked in the raw script, because comparing parsed JSON objects
  // ignores it.
  EXPECT_TRUE(std::ranges::any_of(scripts, [](const std::string& script) {
    return script.find("payload: {\"width\":2000,\"height\":1400}}") != std::string::npos;
  }));
  std::map<std::string, std::pair<json, std::set<std::string>>> seen;
  for (const auto& delivery : deliveriesSince(shell, mark)) {
    std::set<std::string> reached;
    for (const auto id : delivery.ids) reached.insert(byId.at(id));
    // A later delivery of the same event replaces the earlier one, so what is compared below is
    // the last state of each event.
    seen[delivery.event] = {delivery.payload, reached};
  }
  const std::set<std::string> window{"Any", "Window main", "WebviewWindow main"};
  // Drags belong to the web view and also reach AnyLabel main and Webview main. Resize, move and
  // theme changes stop at the window listeners, so a listener on AnyLabel main does not hear them.
  const std::set<std::string> content{"Any", "Window main", "WebviewWindow main", "AnyLabel main", "Webview main"};
  EXPECT_EQ(seen["shell://resize"], std::make_pair(json{{"width", 2000}, {"height", 1400}}, window));
  EXPECT_EQ(seen["shell://move"], std::make_pair(json{{"x", 21}, {"y", 40}}, window));
  EXPECT_EQ(seen["shell://theme-changed"], std::make_pair(json("dark"), window));
  EXPECT_EQ(seen["shell://drag-enter"],
            std::make_pair(json{{"paths", {"/tmp/a b.txt"}}, {"position", {{"x", 3.0}, {"y", 4.0}}}}, content));
  EXPECT_EQ(seen["shell://drag-over"], std::make_pair(json{{"position", {{"x", 5.0}, {"y", 6.0}}}}, content));
  EXPECT_EQ(seen["shell://drag-drop"].second, content);
  // An event that never arrived would also read as a null payload here, since the lookup creates
  // an empty entry. The set of reached listeners is what tells the two apart.
  EXPECT_EQ(seen["shell://drag-leave"], std::make_pair(json(nullptr), content));
}

struct CloseHold {
  const char* name;
  json on;
  // True when the window is expected to survive a click on its close button.
  bool held;
};

class CloseRequest : public ::testing::TestWithParam<CloseHold> {};

TEST_P(CloseRequest, OnlyAListenerOfThatWindowHoldsItOpen) {
  const auto& row = GetParam();
  TestShell shell;
  const auto id = listen(shell, "shell://close-requested", row.on);
  const auto mark = shell.view().evaluatedScripts().size();
  bool destroyed = false;
  (void)shell.shell().runOnMain([&] {
    auto* window = testing::mainWindow(shell);
    window->clickCloseButton();
    // Read in the same main-thread task as the click, so the window's fate has to be settled by
    // the time the click returns.
    destroyed = window->destroyed();
  });
  EXPECT_EQ(destroyed, !row.held);
  // The shell's own list of windows must agree with the backend: a held window is still found by
  // its label, a closed one is gone.
  EXPECT_EQ(shell.shell().window("main") != nullptr, row.held);
  if (!row.held) return;  // the shell has ended its loop with the last window
  const auto delivered = deliveriesSince(shell, mark);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].event, "shell://close-requested");
  EXPECT_EQ(delivered[0].ids, std::vector<std::uint32_t>{id});
}

// Holding takes a listener whose kind is Window or WebviewWindow and whose label is that of the
// window. Broader targets do not count: a listener on Any is told of the request, as the next test
// shows, but cannot keep the window open.
INSTANTIATE_TEST_SUITE_P(Events, CloseRequest,
                         ::testing::Values(CloseHold{"WindowMain", target("Window", "main"), true},
                                           CloseHold{"WebviewWindowMain", target("WebviewWindow", "main"), true},
                                           CloseHold{"Any", target("Any"), false},
                                           CloseHold{"AnyLabelMain", target("AnyLabel", "main"), false},
                                           CloseHold{"WindowOther", target("Window", "other"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's last happenings reach the page listeners while its web view
// is still registered: the close request, then the destruction.
TEST(WindowHappenings, ClosingTheWindowDeliversCloseRequestedThenDestroyed) {
  TestShell shell;
  // The shell keeps running without windows, so the deliveries it queued are made.
  shell.shell().onExitRequested([](ExitRequest& request) { request.prevent(); });
  // The target Any matters here: it hears the request without holding the window. A listener on
  // Window main would keep it open, and the destruction would never follow.
  const auto closeId = listen(shell, "shell://close-requested", target("Any"));
  const auto destroyedId = listen(shell, "shell://destroyed", target("Window", "main"));
  // Held here, so the page can still be read after the shell let it go.
  const auto held = shell.shell().webview("main");
  ASSERT_TRUE(held);
  const auto mark = shell.view().evaluatedScripts().size();
  (void)shell.shell().runOnMain([&] { testing::mainWindow(shell)->clickCloseButton(); });
  // Must come before the scripts are read, so that queued deliveries are among them.
  shell.flush();
  EXPECT_FALSE(shell.shell().window("main"));
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> delivered;
  const auto scripts = shell.view().evaluatedScripts();
  // Walks only the scripts added since the mark; those that are not deliveries are skipped because
  // they do not parse as one.
  for (auto it = scripts.begin() + static_cast<std::ptrdiff_t>(mark); it != scripts.end(); ++it)
    if (const auto delivery = testing::readDelivery(*it)) delivered.emplace_back(delivery->event, delivery->ids);
  // Compared as a list, so the request has to come before the destruction and each exactly once.
  const decltype(delivered) expected{{"shell://close-requested", {closeId}}, {"shell://destroyed", {destroyedId}}};
  EXPECT_EQ(delivered, expected);
}

// The registry's own rules, with a page that can refuse scripts.
TEST(ListenerRegistry, FirstRefusingWebViewEndsTheEmissionAndNativesRunAfterPages) {
  ListenerRegistry registry;
  registry.addPageListener("a", "e", registry.nextId(), ListenerTarget::any());
  registry.addPageListener("b", "e", registry.nextId(), ListenerTarget::any());
  std::vector<std::string> order;
  const auto native = registry.listenNative("e", ListenerTarget::of(TargetKind::App, ""),
                                            [&](const std::string&, const json& payload) {
                                              order.push_back("native " + payload.dump());
                                            });
  // The two page listeners took 0 and 1. A native listener with a counter of its own would have
  // started again at 0.
  EXPECT_EQ(native, 2u) << "page and native listeners share one counter";

  const auto deliver = [&](bool refuseA) {
    // The flag is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns; the order list outlives both and is shared.
    return [&order, refuseA](const std::string& label, std::string) -> Result<void> {
      order.push_back("page " + label);
      if (refuseA && label == "a") return fail("web view a is gone");
      return {};
    };
  };
  // Both page listeners are on Any and the native one is on App, so an emission to App reaches all
  // three.
  EXPECT_TRUE(registry.emit("e", 1, EmissionFilter::toTarget(ListenerTarget::of(TargetKind::App, "")), deliver(false)));
  EXPECT_EQ(order, (std::vector<std::string>{"page a", "page b", "native 1"}));

  order.clear();
  const auto refused = registry.emit("e", 2, EmissionFilter::everyone(), deliver(true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "web view a is gone");
  // Web view b and the native listener were never tried: the first failure ends the emission and
  // its error is returned, so there is neither a \"page b\" nor a \"native 2\".
  EXPECT_EQ(order, std::vector<std::string>{"page a"});

  // A native listener is held to the filter like a page one.
  order.clear();
  registry.unlistenNative(native);
  // Nothing filters this emission, so a native listener still registered would have added \"native
  // 3\" to the list.
  EXPECT_TRUE(registry.emit("e", 3, EmissionFilter::everyone(), deliver(false)));
  EXPECT_EQ(order, (std::vector<std::string>{"page a", "page b"}));
}

}  // namespace
}  // namespace plyx::bridge
