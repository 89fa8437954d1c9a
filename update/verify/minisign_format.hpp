#pragma once
// Readers of minisign public-key and signature files, and of the base64 texts
// that carry them in the settings and the release manifest.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/update_error.hpp"

namespace plyx::update {

inline constexpr std::string_view kMinisignInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kMinisignVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kMinisignUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kMinisignUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kMinisignOtherKey =
    "The signature was created with a different key than the one provided";

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": Ed25519 over BLAKE2b-512 of the data; "Ed": over the data itself
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> globalSignature{};
};

// Reads the text of a public-key file (untrusted comment line, key line).
UpdateResult<MinisignPublicKey> parseMinisignPublicKey(std::string_view fileText);

// Reads the text of a signature file (four lines).
UpdateResult<MinisignSignature> parseMinisignSignature(std::string_view fileText);

// Decodes a settings or manifest text (base64 of a whole file) into the file's text:
// a base64 error, or the signature-text error naming `base64Text` when the bytes are not UTF-8.
UpdateResult<std::string> decodeMinisignFileText(std::string_view base64Text);

}  // namespace plyx::update
