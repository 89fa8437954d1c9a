#pragma once
// What the release tool reads from, and writes into, a finished executable:
// the build facts the configure step compiled in (version, extra CA, the
// update key it trusts) and the
// 27-byte bundle-kind marker that a package patches.

#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct BuildFacts {
  std::string version;
  bool extraCa = false;  // a demo or test build that trusts a compiled-in CA
  std::string keyId;     // the update key's id as minisign prints it (16 upper-case hex digits)
  bool placeholderKey = false;  // the default key nobody holds the secret half of
};

// Finds the one "plyx-build-facts:" record in the executable's bytes.
ToolResult<BuildFacts> readBuildFacts(std::string_view executable);

// The executable with its bundle-kind marker set to `suffix` (three
// characters, e.g. "DEB"). The unpatched marker must occur exactly once.
ToolResult<std::string> withBundleKind(std::string executable, std::string_view suffix);

// The suffix of the executable's bundle-kind marker ("UNK" when unpatched).
ToolResult<std::string> bundleKindSuffix(std::string_view executable);

}  // namespace plyx::release
