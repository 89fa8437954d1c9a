#pragma once
// The shell's command families by name, kept as shell state.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/shell_handle.hpp"
#include "bridge/extension.hpp"

namespace plyx::bridge {

class ExtensionRegistry {
 public:
  // The shell's registry, made on first use.
  static std::shared_ptr<ExtensionRegistry> of(const ShellHandle& shell);

  // Fails when an extension of that name is registered already.
  Result<void> add(std::shared_ptr<Extension> extension);
  std::shared_ptr<Extension> find(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Extension>, std::less<>> byName_;
};

}  // namespace plyx::bridge
