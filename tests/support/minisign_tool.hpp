#pragma once
// Key pairs and signatures made by the real minisign tool, and the base64
// forms in which the settings and the release manifest carry them.

#include <filesystem>
#include <string>

namespace plyx::test {

struct MinisignKeyPair {
  std::filesystem::path publicKeyFile;
  std::filesystem::path secretKeyFile;
  std::string publicKeyBase64() const;  // the settings' `pubkey` form
};

// Generates an unencrypted key pair named `name` in `folder`.
MinisignKeyPair makeMinisignKeyPair(const std::filesystem::path& folder, const std::string& name);

// Signs `file` (prehashed by default, legacy with `legacy`) and returns the .sig file's text.
std::string minisignSign(const MinisignKeyPair& keys, const std::filesystem::path& file, bool legacy = false,
                         const std::string& trustedComment = "timestamp:1700000000\tfile:package.tar.gz");

}  // namespace plyx::test
