#pragma once
// Minisign signature verification of update packages. Both texts arrive as
// base64 of a whole minisign file: the public key (comment line and key line)
// and the signature (comment, signature, trusted comment, global signature).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/verify/blake2b.hpp"
#include "update/verify/minisign_format.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

// Streaming verifier: the package is hashed as it arrives, so a large package
// is read only once.
class SignatureVerifier {
 public:
  // Never fails here: decoding problems are kept and reported by finish(), so they surface after the download.
  SignatureVerifier(std::string_view pubkeyBase64, std::string_view signatureBase64,
                    Blake2b512::Engine prehash = Blake2b512::fastest());
  SignatureVerifier(SignatureVerifier&&) noexcept;
  SignatureVerifier& operator=(SignatureVerifier&&) noexcept;
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;
  ~SignatureVerifier();

  void update(std::span<const std::uint8_t> chunk);               // package bytes as they stream in (BLAKE2b-512 prehash)
  UpdateResult<void> finish(std::span<const std::uint8_t> whole);  // verify; `whole` is used by the legacy algorithm only
  // True when finish() needs the whole package (a legacy signature that signs the bytes directly).
  bool needsWholePackage() const;

 private:
  UpdateResult<MinisignPublicKey> key_;
  UpdateResult<MinisignSignature> signature_;
  std::optional<Blake2b512> hash_;  // only for a prehashed signature
};

// One-shot form of the same.
UpdateResult<void> verifySignature(std::span<const std::uint8_t> data, std::string_view signatureBase64,
                                   std::string_view pubkeyBase64);

}  // namespace plyx::update
