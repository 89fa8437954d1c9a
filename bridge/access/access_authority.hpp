#pragma once
// The access authority: the family manifests and the compiled command access
// table, behind the one lock that the dispatcher takes for each lookup.
//
//   auto access = authority.lock();            // the authority lock first,
//   auto window = webview.windowLabel();       // then the web view's window lock
//   auto entries = access.resolveAccess(command, window, webview.label(), origin);
//   bool appCommands = access.checkAppCommands();
//   // the lock is released when `access` goes out of scope

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/access/access_table.hpp"
#include "bridge/call_origin.hpp"
#include "bridge/access/family_manifest.hpp"

namespace plyx::bridge {

class AccessAuthority {
 public:
  // The shell's authority: the manifests compiled from the families' command
  // lists and the table compiled from them and the shell's capability. Built
  // once at start-up.
  static Result<std::shared_ptr<AccessAuthority>> createCompiled(std::span<const CommandList> families);

  static std::shared_ptr<AccessAuthority> create(std::shared_ptr<const ManifestList> manifests,
                                                 std::shared_ptr<const CommandAccessTable> table);

  // Reads under the authority lock, held for the reader's lifetime.
  class Reader {
   public:
    std::optional<std::vector<AccessEntry>> resolveAccess(std::string_view command, std::string_view window,
                                                          std::string_view webview, const CallOrigin& origin) const;
    bool checkAppCommands() const;
    // Scope values of a scope id (cached once decoded) and of a family;
    // empty when the table has none.
    const ScopeValues& commandScope(std::uint64_t scopeId) const;
    const ScopeValues& globalScope(std::string_view familyKey) const;

   private:
    friend class AccessAuthority;
    explicit Reader(const AccessAuthority& authority) : authority_(authority), lock_(authority.mutex_) {}
    const AccessAuthority& authority_;
    std::unique_lock<std::mutex> lock_;
  };

  Reader lock() const { return Reader(*this); }

  const ManifestList& manifests() const { return *manifests_; }
  const std::shared_ptr<const CommandAccessTable>& table() const { return table_; }

 private:
  AccessAuthority(std::shared_ptr<const ManifestList> manifests, std::shared_ptr<const CommandAccessTable> table)
      : manifests_(std::move(manifests)), table_(std::move(table)) {}

  std::shared_ptr<const ManifestList> manifests_;
  std::shared_ptr<const CommandAccessTable> table_;
  mutable std::mutex mutex_;
  // Decoded scope values by scope id; fills on first use, under the lock.
  mutable std::map<std::uint64_t, std::shared_ptr<const ScopeValues>> scopeCache_;
};

}  // namespace plyx::bridge
