/*
 * Answers access lookups from a read-only table, beside a scope cache that fills as it is used.
 * Start-up runs one way: command lists become manifests, manifests and the built-in capabilities
 * become the table, and the authority takes both. Lookups then go through a Reader, which holds
 * the authority's mutex for its whole life, so the cache needs no lock of its own.
 */
#include "bridge/access/access_authority.hpp"

#include "bridge/access/access_compiler.hpp"
#include "bridge/access/resolve_access.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// Lookups return references, so the "nothing found" answer must outlive every call.
const ScopeValues noScope;

}  // namespace

Result<std::shared_ptr<AccessAuthority>> AccessAuthority::createCompiled(std::span<const CommandList> families) {
  auto manifests = PLYX_TRY(compiledManifests(families));
  // The table is compiled while this function still owns the manifests; they are moved away only
  // afterwards.
  auto table = PLYX_TRY(compileAccessTable(*manifests, compiledCapabilities()));
  return create(std::move(manifests), std::move(table));
}

std::shared_ptr<AccessAuthority> AccessAuthority::create(std::shared_ptr<const ManifestList> manifests,
                                                         std::shared_ptr<const CommandAccessTable> table) {
  // std::make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<AccessAuthority>(new AccessAuthority(std::move(manifests), std::move(table)));
}

std::optional<std::vector<AccessEntry>> AccessAuthority::Reader::resolveAccess(std::string_view command,
                                                                               std::string_view window,
                                                                               std::string_view webview,
                                                                               const CallOrigin& origin) const {
  return bridge::resolveAccess(*authority_.table_, command, window, webview, origin);
}

bool AccessAuthority::Reader::checkAppCommands() const { return authority_.table_->checkAppCommands; }

const ScopeValues& AccessAuthority::Reader::commandScope(std::uint64_t scopeId) const {
  auto& cache = authority_.scopeCache_;
  if (auto cached = cache.find(scopeId); cached != cache.end()) return *cached->second;
  // An unknown id returns before the cache is written, so such lookups never grow it.
  auto found = authority_.table_->commandScopes.find(scopeId);
  if (found == authority_.table_->commandScopes.end()) return noScope;
  // Map nodes stay put and entries are never erased, so the reference stays valid as long as the
  // authority, even after the Reader is gone.
  return *cache.emplace(scopeId, std::make_shared<const ScopeValues>(found->second)).first->second;
}

const ScopeValues& AccessAuthority::Reader::globalScope(std::string_view familyKey) const {
  auto found = authority_.table_->globalScopes.find(familyKey);
  return found == authority_.table_->globalScopes.end() ? noScope : found->second;
}

}  // namespace plyx::bridge
