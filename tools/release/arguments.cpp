/*
 * Sorts command-line arguments into option values, flags and operands in one pass, then answers
 * lookups from the result. Parsing stops at the first unknown option or missing value.
 */
#include "tools/release/arguments.hpp"

namespace plyx::release {

std::optional<std::string> Arguments::value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// Repeated options come back in command-line order, since a multimap keeps equal keys in the order
// of insertion.
std::vector<std::string> Arguments::all(const std::string& name) const {
  std::vector<std::string> result;
  for (auto [it, end] = values.equal_range(name); it != end; ++it) result.push_back(it->second);
  return result;
}

ToolResult<std::string> Arguments::required(const std::string& name) const {
  if (auto found = value(name)) return *found;
  return toolFailure("missing option " + name);
}

ToolResult<Arguments> parseArguments(const std::vector<std::string>& args, const std::set<std::string>& withValue,
                                     const std::set<std::string>& flagNames) {
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as operands.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
    } else if (withValue.contains(arg)) {
      if (i + 1 >= args.size()) return toolFailure("option " + arg + " needs a value");
      // Takes the next argument whatever it looks like and skips it in the loop: "--out -W" stores
      // "-W" as the value of "--out", not as a flag.
      parsed.values.emplace(arg, args[++i]);
    } else if (flagNames.contains(arg)) {
      parsed.flags.insert(arg);
    } else {
      return toolFailure("unknown option " + arg);
    }
  }
  return parsed;
}

}  // namespace plyx::release
