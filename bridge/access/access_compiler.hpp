#pragma once
// Turns the family manifests and the shell's capabilities into the command
// access table, once, at start-up.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/access_table.hpp"
#include "bridge/access/family_manifest.hpp"

namespace plyx::bridge {

// A grant of permissions to callers: local content, or remote pages matching
// one of the URL patterns, in the windows and web views named by label patterns.
struct Capability {
  std::string identifier;
  std::vector<std::string> remoteUrls;  // empty: the application's own content
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // full names: "core:default", "updater:allow-check"
};

// The shell's one capability: `core:default` and `updater:default` for local
// content in the window labelled "main".
std::vector<Capability> compiledCapabilities();

// The table key of a manifest's command: "core:window" + "title" -> "plugin:window|title".
std::string commandKey(std::string_view manifestKey, std::string_view command);

// Resolves every permission name of every capability through the manifests.
// Fails on a name no manifest defines, a set that contains itself, or a bad URL pattern.
// `platform` filters permissions restricted to other platforms ("linux", "darwin").
Result<std::shared_ptr<const CommandAccessTable>> compileAccessTable(const ManifestList& manifests,
                                                                     std::span<const Capability> capabilities,
                                                                     std::string_view platform = "linux");

}  // namespace plyx::bridge
