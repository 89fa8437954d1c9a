#pragma once
// The compiled command access table: which command keys are granted or denied
// to which callers. Built once at start-up and only read afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/access/label_pattern.hpp"
#include "bridge/access/url_pattern.hpp"

namespace plyx::bridge {

// Which callers an entry applies to: the application's own content, or remote
// pages whose address the URL pattern matches.
struct AccessContext {
  bool remote = false;
  std::shared_ptr<const UrlPattern> urlPattern;  // set when remote

  static AccessContext local() { return {}; }
  static AccessContext remoteMatching(std::shared_ptr<const UrlPattern> pattern) { return {true, std::move(pattern)}; }
};

// One grant or denial of one command key.
struct AccessEntry {
  AccessContext context;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::uint64_t> scopeId;  // key into CommandAccessTable::commandScopes
};

// Allowed and denied scope values of a command or family.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CommandAccessTable {
  using EntryMap = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

  EntryMap allowed;
  EntryMap denied;
  std::map<std::uint64_t, ScopeValues> commandScopes;
  std::map<std::string, ScopeValues, std::less<>> globalScopes;  // by family key
  bool checkAppCommands = false;  // the application declared permissions for its own commands
};

}  // namespace plyx::bridge
