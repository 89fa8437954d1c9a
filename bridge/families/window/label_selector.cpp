/*
 * Reads the optional `label` argument, turning absence into an empty string and passing read
 * errors on.
 */
#include "bridge/families/window/label_selector.hpp"

#include "bridge/arguments.hpp"
#include "core/try.hpp"

namespace plyx::bridge {

Result<std::string> selectorArg(const CommandCall& call) {
  return PLYX_TRY(optionalArg<std::string>(call, "label")).value_or(std::string{});
}

}  // namespace plyx::bridge
