#pragma once
// Checks a release folder as the shell will see it: latest.json read by the
// shell's manifest reader, each Linux package's signature verified against
// the given public key by the shell's verifier, and each package holding a
// bundle of the announced version whose shell trusts that public key. Package
// URLs must be https; a .deb must be our package for our architecture, with
// no maintainer scripts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct ReleaseCheck {
  std::filesystem::path folder;          // holds latest.json and the packages
  std::string pubkey;                    // base64 of the public-key file, as the build takes it
  std::optional<std::string> running;    // when set, the release must be an update for this version
  bool allowExtraCa = false;             // test releases only
  bool allowKeyMismatch = false;         // test releases only: shells that trust another key than `pubkey`
};

// What was checked, one line per package; or the first fault found.
ToolResult<std::vector<std::string>> checkRelease(const ReleaseCheck& check);

}  // namespace plyx::release
