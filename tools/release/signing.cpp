/*
 * Builds the text of a minisign signature file. The data is hashed, the digest is signed, and that
 * signature is signed again together with the trusted comment, so the second signing depends on
 * the first. The comment goes into the text unchanged and must therefore be a single line.
 */
#include "tools/release/signing.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "tools/release/progress.hpp"

#include "update/verify/base64.hpp"

namespace plyx::release {

std::string trustedCommentFor(std::string_view fileName, long long unixSeconds) {
  return "timestamp:" + std::to_string(unixSeconds) + "\tfile:" + std::string(fileName) + "\thashed";
}

std::string signatureFileText(const KeyPair& keys, std::span<const std::uint8_t> data, std::string_view trustedComment,
                              std::string_view fileName) {
  // Hashed in pieces, so a large package shows its progress.
  constexpr std::size_t kPiece = 4 << 20;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_state state;
  // No key is used. The digest length given here must be the same one passed to
  // crypto_generichash_final.
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  {
    Progress progress("signing " + std::string(fileName), data.size());
    // Data of 10 MiB goes in as pieces of 4, 4 and 2 MiB, with the same digest as one single
    // update. Empty data skips the loop and the hash of nothing is signed.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      const std::size_t length = std::min(kPiece, data.size() - at);
      crypto_generichash_update(&state, data.data() + at, length);
      progress.advance(length);
    }
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), keys.secretKey.data());

  // Algorithm mark, key id and signature are joined as raw bytes before encoding; sizes are passed
  // explicitly because the bytes may include zeros.
  std::string signatureLine = "ED";
  signatureLine.append(reinterpret_cast<const char*>(keys.keyId.data()), keys.keyId.size());
  signatureLine.append(reinterpret_cast<const char*>(signature.data()), signature.size());

  // The global signature covers the signature bytes and the trusted comment.
  std::string covered(reinterpret_cast<const char*>(signature.data()), signature.size());
  // Only the comment itself is covered, without the "trusted comment: " prefix or the line break,
  // so adding either here would break verification.
  covered += trustedComment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                       keys.secretKey.data());

  return "untrusted comment: signature from plyx-release secret key\n" + update::encodeBase64(signatureLine) + "\n" +
         "trusted comment: " + std::string(trustedComment) + "\n" +
         update::encodeBase64(std::string(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

}  // namespace plyx::release
