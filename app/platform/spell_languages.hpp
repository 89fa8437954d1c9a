#pragma once
// The languages the user writes in, as spell-checking dictionary names
// ("en_US", "de"), read from the locale variables the way message catalogues
// are chosen: LANGUAGE's list first, else the first of LC_ALL, LC_MESSAGES and
// LANG that is set.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plyx::platform {

// `variable` answers an environment variable's value (none when unset).
// Codesets and modifiers are dropped ("de_DE.UTF-8@euro" is "de_DE"); the C
// and POSIX locales name no language; each name comes once, in order.
std::vector<std::string> spellCheckingLanguages(
    const std::function<std::optional<std::string>(const char*)>& variable);

}  // namespace plyx::platform
