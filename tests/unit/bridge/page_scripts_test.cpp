// The page scripts every web view gets, in their order.

#include <gtest/gtest.h>

#include "app/page_bridge.hpp"
#include "bridge/page_scripts.hpp"
#include "tests/unit/bridge/bridge_shell.hpp"

namespace plyx::bridge {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PageScripts, InstalledInOrderWithTheKeyInTheCarrierOnly) {
  testing::BridgeShell shell;
  const auto& scripts = shell.view().options().userScripts;
  const auto prelude = embeddedScript("prelude.js");
  const auto drag = dragRegionScript();
  ASSERT_TRUE(prelude && drag);
  const auto print = embeddedScript("print.js");
  ASSERT_TRUE(print);
  ASSERT_GE(scripts.size(), 6u);
  EXPECT_EQ(scripts[0], *prelude);
  const auto key = testing::testKeyText();
  EXPECT_EQ(occurrences(scripts[1], key), 1u);
  EXPECT_EQ(occurrences(scripts[1], "__SHELL_INVOKE_KEY_TEXT__"), 0u);
  EXPECT_NE(scripts[2].find(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"),
            std::string::npos);
  EXPECT_NE(scripts[3].find("'brownfield'"), std::string::npos);
  EXPECT_NE(scripts[3].find("__internal_unstable_listeners_function_id__"), std::string::npos);
  EXPECT_EQ(scripts[3].find("Object.freeze(Object.prototype)"), std::string::npos);  // the setting is off
  EXPECT_EQ(scripts[4], *drag);
  EXPECT_EQ(scripts[5], *print);
  for (std::size_t i = 0; i < scripts.size(); ++i)
    if (i != 1) EXPECT_EQ(scripts[i].find(key), std::string::npos) << i;
}

TEST(PageScripts, PrototypeFreezeOnlyWhenAsked) {
  const auto off = renderCombinedScript(false);
  const auto on = renderCombinedScript(true);
  ASSERT_TRUE(off && on);
  EXPECT_EQ(off->find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_TRUE(on->starts_with("// The object prototype cannot be changed by the page.\nObject.freeze(Object.prototype);"));
  EXPECT_EQ(on->size() > off->size(), true);
}

TEST(PageScripts, MetadataLabelsAreJsonEscaped) {
  const auto script = renderMetadataScript("w\"in", "v</script>\n");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"({"currentWindow":{"label":"w\"in"},"currentWebview":{"label":"v</script>\n"}})"),
            std::string::npos);
}

}  // namespace
}  // namespace plyx::bridge
