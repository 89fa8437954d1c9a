#pragma once
// The shell's command families by name, kept as shell state.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/shell_handle.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

class FamilyRegistry {
 public:
  // The shell's registry, made on first use.
  static std::shared_ptr<FamilyRegistry> of(const ShellHandle& shell);

  // Fails when a family of that name is registered already.
  Result<void> add(std::shared_ptr<Family> family);
  std::shared_ptr<Family> find(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Family>, std::less<>> byName_;
};

}  // namespace plyx::bridge
