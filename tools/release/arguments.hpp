#pragma once
// A small reader of the tool's command lines: options with values
// ("--out dir", "-s key"), flags ("-W") and the remaining operands.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct Arguments {
  std::multimap<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> operands;

  std::optional<std::string> value(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
  bool flag(const std::string& name) const { return flags.contains(name); }
  ToolResult<std::string> required(const std::string& name) const;
};

// `withValue` and `flagNames` list the accepted options; anything else starting with "-" is refused.
ToolResult<Arguments> parseArguments(const std::vector<std::string>& args, const std::set<std::string>& withValue,
                                     const std::set<std::string>& flagNames);

}  // namespace plyx::release
