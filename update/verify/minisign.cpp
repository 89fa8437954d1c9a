#include "update/verify/minisign.hpp"

#include <sodium.h>

#include <vector>

#include "core/try.hpp"

namespace plyx::update {

namespace {

std::unexpected<UpdateError> verificationFailed() {
  return updateFailure(UpdateErrorKind::Signature, std::string(kMinisignVerificationFailed));
}

UpdateResult<MinisignPublicKey> readPublicKey(std::string_view base64Text) {
  return parseMinisignPublicKey(PLYX_TRY(decodeMinisignFileText(base64Text)));
}

UpdateResult<MinisignSignature> readSignature(std::string_view base64Text) {
  return parseMinisignSignature(PLYX_TRY(decodeMinisignFileText(base64Text)));
}

bool ed25519Valid(const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message,
                  const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace

SignatureVerifier::SignatureVerifier(std::string_view pubkeyBase64, std::string_view signatureBase64,
                                     Blake2b512::Engine prehash)
    : key_(readPublicKey(pubkeyBase64)), signature_(readSignature(signatureBase64)) {
  if (sodium_init() < 0) {
    key_ = verificationFailed();  // no usable crypto library: nothing can be verified
    return;
  }
  if (key_ && signature_ && signature_->prehashed) hash_.emplace(prehash);
}

// The moves and the destructor are defaulted here, where HashState is complete, because unique_ptr
// must be able to delete it.
SignatureVerifier::SignatureVerifier(SignatureVerifier&&) noexcept = default;
SignatureVerifier& SignatureVerifier::operator=(SignatureVerifier&&) noexcept = default;
SignatureVerifier::~SignatureVerifier() = default;

void SignatureVerifier::update(std::span<const std::uint8_t> chunk) {
  if (hash_) hash_->update(chunk);
}

// Also false after a parse error, since finish() then returns before it looks at the bytes.
bool SignatureVerifier::needsWholePackage() const { return key_ && signature_ && !signature_->prehashed; }

UpdateResult<void> SignatureVerifier::finish(std::span<const std::uint8_t> whole) {
  if (!key_) return std::unexpected(key_.error());
  if (!signature_) return std::unexpected(signature_.error());
  const MinisignPublicKey& key = *key_;
  const MinisignSignature& signature = *signature_;
  if (key.keyId != signature.keyId)
    return updateFailure(UpdateErrorKind::Signature, std::string(kMinisignOtherKey));

  bool valid;
  if (signature.prehashed) {
    if (!hash_) return verificationFailed();  // finished twice
    const std::optional<Blake2b512::Digest> digest = hash_->finish();
    hash_.reset();
    if (!digest) return verificationFailed();
    valid = ed25519Valid(signature.signature, *digest, key.key);
  } else {
    valid = ed25519Valid(signature.signature, whole, key.key);
  }
  if (!valid) return verificationFailed();

  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> signed_(signature.signature.begin(), signature.signature.end());
  signed_.insert(signed_.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (!ed25519Valid(signature.globalSignature, signed_, key.key)) return verificationFailed();
  return {};
}

UpdateResult<void> verifySignature(std::span<const std::uint8_t> data, std::string_view signatureBase64,
                                   std::string_view pubkeyBase64) {
  SignatureVerifier verifier(pubkeyBase64, signatureBase64);
  // Has no effect for a legacy signature; passing `data` to finish() as well serves both modes.
  verifier.update(data);
  return verifier.finish(data);
}

}  // namespace plyx::update
