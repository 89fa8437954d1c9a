#pragma once
// Minisign signatures of release files: Ed25519 over the BLAKE2b-512 hash of
// the file ("ED", the form the updater expects), a trusted comment, and the
// global signature that binds the comment to the signature.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/release/key_files.hpp"

namespace plyx::release {

// The trusted comment the tool writes: "timestamp:<unix seconds>\tfile:<name>\thashed".
std::string trustedCommentFor(std::string_view fileName, long long unixSeconds);

// The whole .sig file's text; `fileName` names the file in the progress shown on a terminal.
std::string signatureFileText(const KeyPair& keys, std::span<const std::uint8_t> data, std::string_view trustedComment,
                              std::string_view fileName);

}  // namespace plyx::release
