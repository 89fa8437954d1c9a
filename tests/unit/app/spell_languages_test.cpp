/*
 * Runs a table of made-up locale settings through spellCheckingLanguages and compares the ordered
 * list of languages it returns. The function gets its variables through a callback that looks them
 * up in the current row's map rather than in the process environment, so each row states the whole
 * input it offers.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/platform/spell_languages.hpp"

namespace plyx::platform {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<std::string> languages;
};

TEST(SpellCheckingLanguages, FollowTheLocaleVariablesInGettextOrder) {
  const Case cases[] = {
      {"lang alone", {{"LANG", "en_US.UTF-8"}}, {"en_US"}},
      {"codeset and modifier dropped", {{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de_DE"}},
      {"language list first, in order, once each", {{"LANGUAGE", "fr_CA:fr:en_GB.UTF-8:fr"}, {"LANG", "de_DE.UTF-8"}},
       {"fr_CA", "fr", "en_GB"}},
      {"LC_ALL over LC_MESSAGES over LANG", {{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}},
       {"pt_BR"}},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}}, {"it_IT"}},
      {"an empty variable is unset", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "nl_NL.UTF-8"}}, {"nl_NL"}},
      {"C and POSIX name no language", {{"LANGUAGE", "C:POSIX:C.UTF-8"}}, {}},
      {"nothing set", {}, {}},
      {"malformed entries skipped", {{"LANGUAGE", "::x:en_:../../etc:sv_FI"}}, {"sv_FI"}},
  };
  for (const auto& c : cases) {
    // A name missing from the row gives nullopt, while one set to "" gives an empty string, so the
    // empty-variable row reaches the function as set but empty.
    auto variable = [&](const char* name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(spellCheckingLanguages(variable), c.languages) << c.name;
  }
}

}  // namespace
}  // namespace plyx::platform
