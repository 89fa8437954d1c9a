/*
 * Takes the first locale variable that has a value, splits it at colons and reduces each entry to
 * a dictionary name, dropping unusable entries and repeats.
 */
#include "app/platform/spell_languages.hpp"

#include <algorithm>
#include <string_view>

namespace plyx::platform {
namespace {

// "ll" or "ll_CC" out of a locale name, or nothing.
std::optional<std::string> dictionaryName(std::string_view locale) {
  // With neither mark present the search gives npos, and substr keeps the whole name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  // A name such as "english" fails on its length and yields nothing.
  if (language.size() < 2 || language.size() > 3 || !std::ranges::all_of(language, isLetter)) return std::nullopt;
  if (underscore == std::string_view::npos) return std::string(language);
  const std::string_view country = locale.substr(underscore + 1);
  // Digits pass, so "es_419" is kept, while "de_" with nothing after the underscore is rejected
  // whole.
  if (country.empty() || !std::ranges::all_of(country, [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); }))
    return std::nullopt;
  return std::string(locale);
}

}  // namespace

std::vector<std::string> spellCheckingLanguages(
    const std::function<std::optional<std::string>(const char*)>& variable) {
  std::string list;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty variable counts as unset. The first filled one decides alone: if its entries are
    // all unusable, the result is empty.
    if (auto value = variable(name); value && !value->empty()) {
      list = *value;
      break;
    }
  }
  std::vector<std::string> languages;
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // "en_US:de:en_US" gives en_US, then de.
    if (auto name = dictionaryName(rest.substr(0, colon)); name && std::ranges::find(languages, *name) == languages.end())
      languages.push_back(std::move(*name));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return languages;
}

}  // namespace plyx::platform
