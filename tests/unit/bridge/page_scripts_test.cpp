// The page scripts every web view gets, in their order.

#include <gtest/gtest.h>

#include "app/page_bridge.hpp"
#include "bridge/families/event/event_scripts.hpp"
#include "bridge/page_scripts.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

// The search moves on by one character after each hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The positions matter: prelude, key carrier, metadata, combined script, drag regions, print.
// Inserting a script before any of these means changing the indexes below.
TEST(PageScripts, InstalledInOrderWithTheKeyInTheCarrierOnly) {
  test::TestShell shell;
  // Refers to storage inside the shell's view, so `shell` must outlive it.
  const auto& scripts = shell.view().options().userScripts;
  const auto prelude = embeddedScript("prelude.js");
  const auto drag = dragRegionScript();
  ASSERT_TRUE(prelude && drag);
  const auto print = embeddedScript("print.js");
  ASSERT_TRUE(print);
  // Stops the test before the fixed indexes below could run past the end. More scripts may follow
  // these six.
  ASSERT_GE(scripts.size(), 6u);
  EXPECT_EQ(scripts[0], *prelude);
  const auto key = test::testKeyText();
  // Exactly one copy of the key, and no placeholder left over, shows that the text was filled in
  // once.
  EXPECT_EQ(occurrences(scripts[1], key), 1u);
  EXPECT_EQ(occurrences(scripts[1], "__SHELL_INVOKE_KEY_TEXT__"), 0u);
  EXPECT_NE(scripts[2].find(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"),
            std::string::npos);
  EXPECT_NE(scripts[3].find("'brownfield'"), std::string::npos);
  EXPECT_NE(scripts[3].find("__internal_unstable_listeners_function_id__"), std::string::npos);
  EXPECT_EQ(scripts[3].find("Object.freeze(Object.prototype)"), std::string::npos);  // the setting is off
  EXPECT_EQ(scripts[4], *drag);
  EXPECT_EQ(scripts[5], *print);
  // Covers the scripts after the sixth as well, so a later addition that contains the key fails
  // here.
  for (std::size_t i = 0; i < scripts.size(); ++i)
    if (i != 1) EXPECT_EQ(scripts[i].find(key), std::string::npos) << i;
}

TEST(PageScripts, PrototypeFreezeOnlyWhenAsked) {
  const auto off = renderCombinedScript(false);
  const auto on = renderCombinedScript(true);
  ASSERT_TRUE(off && on);
  EXPECT_EQ(off->find("Object.freeze(Object.prototype)"), std::string::npos);
  // The freeze must be the very first statement, ahead of everything else in the combined script.
  EXPECT_TRUE(on->starts_with("// The object prototype cannot be changed by the page.\nObject.freeze(Object.prototype);"));
  EXPECT_EQ(on->size() > off->size(), true);
}

TEST(PageScripts, MetadataLabelsAreJsonEscaped) {
  const auto script = renderMetadataScript("w\"in", "v</script>\n");
  ASSERT_TRUE(script);
  // Quotes and newlines are escaped as JSON demands, while "</script>" passes through as it is.
  EXPECT_NE(script->find(R"({"currentWindow":{"label":"w\"in"},"currentWebview":{"label":"v</script>\n"}})"),
            std::string::npos);
}

TEST(EvaluatedScripts, ComeFromTheirFilesWithTheValuesWrittenInOnce) {
  const auto listen = listenScript("shell://x", 4, R"({"kind":"Any"})", 9);
  EXPECT_TRUE(listen.starts_with("(function () {")) << listen;
  EXPECT_TRUE(listen.ends_with("})()")) << listen;
  EXPECT_NE(listen.find(R"(const name = "shell://x";)"), std::string::npos) << listen;
  // The listener id becomes a quoted property name, while the handler id is written as a bare
  // number.
  EXPECT_NE(listen.find(R"(Object.defineProperty(registry[name], '4', {)"), std::string::npos) << listen;
  EXPECT_NE(listen.find(R"(value: { target: {"kind":"Any"}, handlerId: 9 })"), std::string::npos) << listen;
  EXPECT_EQ(listen.find("__SHELL_"), std::string::npos) << listen;

  // A value that looks like a placeholder is written as it is.
  const std::uint32_t ids[] = {3, 5};
  // The payload's text equals the placeholder for the ids. It survives, and [3,5] lands only in
  // the template's own place, so inserted values are not searched again.
  EXPECT_EQ(deliveryScript("e", R"("__SHELL_LISTENER_IDS__")", ids),
            "(function () { const deliver = window['__internal_unstable_listeners_function_id__']; if (deliver) "
            R"(deliver({event: 'e', payload: "__SHELL_LISTENER_IDS__"}, [3,5]); })())");

  // Placeholders must be listed in the order they stand in the file. A name the file lacks, or a
  // missing file, also makes loading fail.
  EXPECT_FALSE(ScriptTemplate::load("deliver.js", {"__SHELL_PAYLOAD_JSON__", "__SHELL_EVENT_NAME__"}))
      << "placeholders out of order";
  EXPECT_FALSE(ScriptTemplate::load("deliver.js", {"__SHELL_NOT_THERE__"}));
  EXPECT_FALSE(ScriptTemplate::load("no_such_script.js", {}));
}

}  // namespace
}  // namespace plyx::bridge
