#pragma once
// The permission description of one command family: for every command an
// `allow-` and a `deny-` permission, and a default permission set.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/access_table.hpp"

namespace plyx::bridge {

struct Permission {
  std::string identifier;             // "allow-inner-size"
  std::vector<std::string> allow;     // command names it allows ("inner_size")
  std::vector<std::string> deny;      // command names it denies
  ScopeValues scope;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
};

// A named list of permissions. A member is an identifier of the same manifest
// ("allow-version") or a full name "<manifest key>:<identifier>" ("core:path:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct FamilyManifest {
  std::string key;                        // "core:window", "updater"
  std::vector<std::string> defaultSet;    // members of "<key>:default", in order
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

using ManifestList = std::vector<FamilyManifest>;

// One family's commands as its command table declares them, in table order.
struct ListedCommand {
  std::string name;
  bool grantedByDefault = false;  // in the family's default permission set
};

struct CommandList {
  std::string manifestKey;  // "core:window", "updater"
  std::vector<ListedCommand> commands;
};

// The shell's manifests: one per family's command list, joined with the names
// only the manifests know (compiled_manifests.cpp). A default set holds its
// allow- permissions sorted by identifier. Fails when a manifest key or a
// command of a manifest is declared twice.
Result<std::shared_ptr<const ManifestList>> compiledManifests(std::span<const CommandList> families);

// The permission identifiers of a command: "allow-inner-size" for "inner_size".
std::string allowPermissionId(std::string_view command);
std::string denyPermissionId(std::string_view command);

}  // namespace plyx::bridge
