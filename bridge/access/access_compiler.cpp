/*
 * Flattens capabilities into a table from command key to access entries. For each capability, a
 * Resolver follows permission names through nested sets down to single permissions and gathers
 * their commands and scope values in a Grants. Those commands are then written out as entries, one
 * for each caller context of the capability. Any name or URL pattern that fails to resolve ends
 * the whole compilation, so no partial table is returned.
 */
#include "bridge/access/access_compiler.hpp"

#include <algorithm>
#include <set>

#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// A name listed by a capability has depth 0, so depth 16 still resolves and depth 17 fails; this
// is what ends the recursion of a cyclic set.
constexpr int maxSetDepth = 16;

// The commands one capability allows and denies, with the scope values that came with them.
struct Grants {
  // Ordered by command key, which makes the numbering of scope ids repeatable from run to run.
  std::map<std::string, ScopeValues> allowed;
  std::map<std::string, ScopeValues> denied;
};

// Appends without removing duplicates; an empty source leaves the target as it was.
void addScope(ScopeValues& into, const ScopeValues& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

class Resolver {
 public:
  Resolver(const ManifestList& manifests, std::string_view platform) : manifests_(manifests), platform_(platform) {}

  // Depth-first: a set calls this again for each member, a permission ends the descent. On failure
  // the grants may already hold earlier members, so the caller must drop them.
  Result<void> add(std::string_view fullName, Grants& grants, int depth = 0) {
    if (depth > maxSetDepth) return fail("permission set " + std::string(fullName) + " contains itself");
    // The last colon divides the name because manifest keys contain colons themselves:
    // "core:window:allow-title" gives the key "core:window" and the id "allow-title".
    const auto colon = fullName.rfind(':');
    if (colon == std::string_view::npos) return fail("permission " + std::string(fullName) + " names no manifest");
    const FamilyManifest* manifest = find(fullName.substr(0, colon));
    if (!manifest) return fail("unknown permission " + std::string(fullName));
    const std::string id(fullName.substr(colon + 1));

    const std::vector<std::string>* members = nullptr;
    // The lookup order is default set, named set, then single permission, so a set hides a
    // permission with the same id.
    if (id == "default") members = &manifest->defaultSet;
    else if (auto set = manifest->sets.find(id); set != manifest->sets.end()) members = &set->second.permissions;
    if (members) {
      for (const auto& member : *members) {
        // A member without a colon belongs to the same manifest: "allow-title" inside
        // "core:window" becomes "core:window:allow-title". One with a colon is taken as a full
        // name, which lets a set refer to other manifests.
        const std::string name = member.find(':') == std::string::npos ? manifest->key + ':' + member : member;
        if (auto added = add(name, grants, depth + 1); !added) return added;
      }
      return {};
    }
    auto permission = manifest->permissions.find(id);
    if (permission == manifest->permissions.end()) return fail("unknown permission " + std::string(fullName));
    addPermission(*manifest, permission->second, grants);
    return {};
  }

 private:
  const FamilyManifest* find(std::string_view key) const {
    auto it = std::find_if(manifests_.begin(), manifests_.end(), [&](const auto& m) { return m.key == key; });
    return it == manifests_.end() ? nullptr : &*it;
  }

  // A permission limited to other platforms adds nothing and is no error; one without a platform
  // list applies everywhere.
  void addPermission(const FamilyManifest& manifest, const Permission& permission, Grants& grants) const {
    if (permission.platforms &&
        std::find(permission.platforms->begin(), permission.platforms->end(), platform_) == permission.platforms->end())
      return;
    // Indexing creates the key even when the scope is empty, and that key alone is the grant.
    // Permissions naming the same command pool their scope values.
    for (const auto& command : permission.allow) addScope(grants.allowed[commandKey(manifest.key, command)], permission.scope);
    for (const auto& command : permission.deny) addScope(grants.denied[commandKey(manifest.key, command)], permission.scope);
  }

  // Held by reference: the list must outlive the resolver.
  const ManifestList& manifests_;
  std::string platform_;
};

std::vector<LabelPattern> labelPatterns(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Gives one context per URL pattern, or a single local one without URLs. A capability is therefore
// either local or remote, never both.
Result<std::vector<AccessContext>> contextsOf(const Capability& capability) {
  if (capability.remoteUrls.empty()) return std::vector{AccessContext::local()};
  std::vector<AccessContext> contexts;
  for (const auto& url : capability.remoteUrls) {
    auto pattern = UrlPattern::create(url);
    if (!pattern) return fail("capability " + capability.identifier + ": " + pattern.error().message);
    contexts.push_back(AccessContext::remoteMatching(std::make_shared<const UrlPattern>(std::move(*pattern))));
  }
  return contexts;
}

}  // namespace

// Both permission names must resolve, so the manifests have to include "core" and "updater" or
// compileAccessTable fails.
std::vector<Capability> compiledCapabilities() {
  return {Capability{
      .identifier = "default",
      .windows = {"main"},
      .permissions = {"core:default", "updater:default"},
  }};
}

// Only a leading "core:" is dropped; "updater" and "check" give "plugin:updater|check".
std::string commandKey(std::string_view manifestKey, std::string_view command) {
  constexpr std::string_view core = "core:";
  if (manifestKey.starts_with(core)) manifestKey.remove_prefix(core.size());
  std::string key = "plugin:";
  key.append(manifestKey).append("|").append(command);
  return key;
}

Result<std::shared_ptr<const CommandAccessTable>> compileAccessTable(const ManifestList& manifests,
                                                                     std::span<const Capability> capabilities,
                                                                     std::string_view platform) {
  auto table = std::make_shared<CommandAccessTable>();
  Resolver resolver(manifests, platform);
  // Allowed and denied commands of all capabilities draw from this one counter, because their
  // scopes share one map.
  std::uint64_t nextScopeId = 1;

  for (const auto& capability : capabilities) {
    // Fresh for each capability, so scope values of one never mix with those of another.
    Grants grants;
    for (const auto& name : capability.permissions)
      PLYX_TRY(resolver.add(name, grants));
    const auto contexts = PLYX_TRY(contextsOf(capability));

    auto enter = [&](CommandAccessTable::EntryMap& map, std::map<std::string, ScopeValues>& commands) {
      for (auto& [key, scope] : commands) {
        std::optional<std::uint64_t> scopeId;
        // Commands without scope values get no id and use up no number. With two scoped grants and
        // one scoped denial, the first capability takes ids 1 and 2, then 3.
        if (!scope.allow.empty() || !scope.deny.empty()) {
          scopeId = nextScopeId++;
          table->commandScopes.emplace(*scopeId, std::move(scope));
        }
        auto& entries = map[key];
        // Two URL patterns and three commands make six entries; the entries of one command share
        // its scope id.
        for (const auto& context : contexts)
          entries.push_back(AccessEntry{context, labelPatterns(capability.windows),
                                        labelPatterns(capability.webviews), scopeId});
      }
    };
    enter(table->allowed, grants.allowed);
    enter(table->denied, grants.denied);
  }
  return std::shared_ptr<const CommandAccessTable>(std::move(table));
}

}  // namespace plyx::bridge
