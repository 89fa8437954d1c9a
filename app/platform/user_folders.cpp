/*
 * Finds the user's home and base directories from a UserEnvironment, whose two functions supply
 * variables and the account's home. baseDirectory tries its own variable and then builds on
 * homeFolder, so both share one idea of home. Callers can pass other functions to replace the
 * process's real values.
 */
#include "app/platform/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace plyx::platform {
namespace {

using Folder = std::optional<std::string>;

bool absolute(const Folder& folder) { return folder && folder->starts_with('/'); }

struct BaseDirectoryRule {
  std::string_view variable;
  std::string_view underHome;
};

BaseDirectoryRule ruleOf(BaseDirectory which) {
  switch (which) {
    case BaseDirectory::Config: return {"XDG_CONFIG_HOME", ".config"};
    case BaseDirectory::Data: return {"XDG_DATA_HOME", ".local/share"};
    case BaseDirectory::Cache: return {"XDG_CACHE_HOME", ".cache"};
    case BaseDirectory::State: return {"XDG_STATE_HOME", ".local/state"};
  }
  return {};
}

}  // namespace

UserEnvironment processUserEnvironment() {
  return UserEnvironment{
      .variable = [](std::string_view name) -> Folder {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value || !*value) return std::nullopt;
        return std::string(value);
      },
      .accountHome = []() -> Folder {
        std::array<char, 4096> buffer{};
        passwd entry{};
        passwd* found = nullptr;
        // A missing account returns 0 with found left null, so both are checked. An entry too
        // large for the buffer is an error and gives nothing.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
          return std::nullopt;
        // pw_dir points into the local buffer, so the text is copied out before returning.
        return std::string(found->pw_dir);
      },
  };
}

Folder homeFolder(const UserEnvironment& environment) {
  if (auto home = environment.variable("HOME"); absolute(home)) return home;
  if (auto account = environment.accountHome(); absolute(account)) return account;
  return std::nullopt;
}

Folder baseDirectory(BaseDirectory which, const UserEnvironment& environment) {
  const BaseDirectoryRule rule = ruleOf(which);
  if (auto value = environment.variable(rule.variable); absolute(value)) return value;
  auto home = homeFolder(environment);
  if (!home) return std::nullopt;
  // Keeps exactly one slash at the join: "/" gives "/.config", and "/home/user" gives
  // "/home/user/.config".
  if (!home->ends_with('/')) *home += '/';
  return *home + std::string(rule.underHome);
}

}  // namespace plyx::platform
