#include "bridge/families/window/label_selector.hpp"

#include "bridge/arguments.hpp"

namespace plyx::bridge {

Result<std::string> selectorArg(const CommandCall& call) {
  auto label = optionalArg<std::string>(call, "label");
  if (!label) return std::unexpected(label.error());
  return label->value_or(std::string{});
}

}  // namespace plyx::bridge
