#pragma once
// The user's folders by the XDG base-directory rules, in one place for every
// part of the shell: a base-directory variable counts only when it holds an
// absolute path (a relative value is invalid and ignored), otherwise its
// default under the home folder applies; the home folder is $HOME when
// absolute, otherwise the account's home from the password database.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plyx::platform {

// Where the values come from; processUserEnvironment() reads this process's.
struct UserEnvironment {
  // A variable's value; nothing when unset or empty.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The home folder the account database names.
  std::function<std::optional<std::string>()> accountHome;
};

UserEnvironment processUserEnvironment();

enum class BaseDirectory { Config, Data, Cache, State };

// Nothing when neither source names an absolute folder.
std::optional<std::string> homeFolder(const UserEnvironment& environment = processUserEnvironment());

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME or $XDG_STATE_HOME, or
// ~/.config, ~/.local/share, ~/.cache or ~/.local/state; nothing without a home.
std::optional<std::string> baseDirectory(BaseDirectory which,
                                         const UserEnvironment& environment = processUserEnvironment());

}  // namespace plyx::platform
