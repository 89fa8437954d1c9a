#pragma once
// The built-in command families, in the order the shell registers them.

#include <memory>
#include <vector>

#include "core/error.hpp"
#include "app/shell_handle.hpp"
#include "bridge/family.hpp"

namespace plyx::bridge {

// The families in registration order (builtin.cpp).
std::vector<std::shared_ptr<Family>> builtinFamilies();

}  // namespace plyx::bridge
