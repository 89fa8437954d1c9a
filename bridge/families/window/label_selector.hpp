#pragma once
// The `label` argument of the window and web-view commands: absent, null or
// empty selects the caller's own window or web view (answered as the empty text).

#include <string>

#include "bridge/family.hpp"

namespace plyx::bridge {

Result<std::string> selectorArg(const CommandCall& call);

}  // namespace plyx::bridge
