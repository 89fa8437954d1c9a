#pragma once
// Minisign key pairs: making one, and the public- and secret-key files in the
// minisign tool's own formats, so keys move freely between this tool and
// `minisign` in both directions.
//
// Secret-key file, second line base64 of 158 bytes:
//   "Ed" | kdf "Sc" (scrypt) or two NUL bytes (no password) | "B2" | salt[32]
//   | opslimit (u64 LE) | memlimit (u64 LE) | key id[8] | secret key[64] | checksum[32]
// where the last 104 bytes are XORed with scrypt(password, salt) when a
// password is set, and the checksum is BLAKE2b-256("Ed" | key id | secret key).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/release/tool_error.hpp"

namespace plyx::release {

struct KeyPair {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 64> secretKey{};  // libsodium's form: seed then public key
};

inline constexpr std::string_view kWrongPassword = "Wrong password for that key";

// A key id as minisign prints it: the 8 bytes as a little-endian number in upper-case hex.
std::string keyIdText(const std::array<std::uint8_t, 8>& keyId);

// A fresh key pair from the system's random source.
KeyPair generateKeyPair();

// The public-key file's text: "untrusted comment: minisign public key <ID>" and the key line.
std::string publicKeyFileText(const KeyPair& keys);

// The value the build takes as PLYX_UPDATE_PUBKEY: base64 of the whole public-key file.
std::string publicKeySetting(const KeyPair& keys);

// The secret-key file's text, encrypted with `password` (scrypt with the
// minisign tool's cost) or, without one, stored in the clear.
ToolResult<std::string> secretKeyFileText(const KeyPair& keys, const std::optional<std::string>& password);

// Whether a secret-key file needs a password to open.
ToolResult<bool> secretKeyIsEncrypted(std::string_view fileText);

// Reads a secret-key file; `password` is used only when the key is encrypted.
// A wrong password gives kWrongPassword.
ToolResult<KeyPair> readSecretKeyFile(std::string_view fileText, const std::optional<std::string>& password);

}  // namespace plyx::release
