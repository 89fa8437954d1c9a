/*
 * Makes minisign key pairs and converts them to and from the text of key files. Secret keys pass
 * through one fixed 158-byte blob in both directions: writing fills it, encrypts its tail if there
 * is a password and encodes it as base64, while reading decodes it, checks its tags and undoes the
 * encryption. Decryption itself cannot tell a wrong password, so the reader decides afterwards
 * from the checksum and from whether the seed yields the stored public half.
 */
#include "tools/release/key_files.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/try.hpp"
#include "update/verify/base64.hpp"

namespace plyx::release {
namespace {

constexpr std::size_t kSecretBlobSize = 158;
// The offset is the sum of the fields before it, 2 + 2 + 2 + 32 + 8 + 8 = 54. The tail is 8 + 64 +
// 32 = 104 bytes, and 54 + 104 gives the blob's 158.
constexpr std::size_t kEncryptedPartOffset = 54;  // key id, secret key and checksum follow
constexpr std::size_t kEncryptedPartSize = 104;

std::string asText(const std::uint8_t* bytes, std::size_t size) { return std::string(reinterpret_cast<const char*>(bytes), size); }

// Shifting byte by byte keeps the file format independent of the host's byte order: 0x0102 is
// stored as 02 01 and six zero bytes.
void storeLe64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t loadLe64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// The checksum covers the key in the clear, so it is computed before the tail is encrypted and
// after it is decrypted.
std::array<std::uint8_t, 32> checksumOf(const KeyPair& keys) {
  std::array<std::uint8_t, 32> checksum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, keys.keyId.data(), keys.keyId.size());
  crypto_generichash_update(&state, keys.secretKey.data(), keys.secretKey.size());
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  return checksum;
}

// XORs the key part with the scrypt stream of the password; the same call encrypts and decrypts.
ToolResult<void> applyPassword(std::uint8_t* part, const std::string& password, const std::uint8_t* salt,
                               std::uint64_t opslimit, std::uint64_t memlimit) {
  std::array<std::uint8_t, kEncryptedPartSize> stream{};
  // A wrong password succeeds here too and merely gives a different stream. When the derivation
  // fails, the key part has not been touched yet.
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt,
                                         opslimit, static_cast<std::size_t>(memlimit)) != 0)
    return toolFailure("cannot derive the key's encryption key (out of memory?)");
  for (std::size_t i = 0; i < stream.size(); ++i) part[i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return {};
}

// Only the first two lines count. A carriage return at the end of the key line is dropped, so
// files with Windows line ends are read as well.
ToolResult<std::vector<std::uint8_t>> secretBlobOf(std::string_view fileText) {
  const auto firstFeed = fileText.find('\n');
  if (firstFeed == std::string_view::npos || !fileText.starts_with("untrusted comment:"))
    return toolFailure("not a minisign secret-key file");
  std::string_view line = fileText.substr(firstFeed + 1);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto blob = update::decodeBase64(line);
  // The exact size is checked first, which keeps the fixed offsets used here and by the callers
  // within the blob.
  if (!blob || blob->size() != kSecretBlobSize) return toolFailure("not a minisign secret-key file");
  if (std::memcmp(blob->data(), "Ed", 2) != 0 || std::memcmp(blob->data() + 4, "B2", 2) != 0)
    return toolFailure("unsupported secret-key algorithm");
  return std::move(*blob);
}

}  // namespace

KeyPair generateKeyPair() {
  KeyPair keys;
  randombytes_buf(keys.keyId.data(), keys.keyId.size());
  crypto_sign_keypair(keys.publicKey.data(), keys.secretKey.data());
  return keys;
}

std::string keyIdText(const std::array<std::uint8_t, 8>& keyId) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string id;
  // The bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
  for (int i = 7; i >= 0; --i) {  // the id printed as a little-endian 64-bit number
    id.push_back(hex[keyId[i] >> 4]);
    id.push_back(hex[keyId[i] & 15]);
  }
  return id;
}

std::string publicKeyFileText(const KeyPair& keys) {
  const std::string id = keyIdText(keys.keyId);
  // The key line encodes 2 + 8 + 32 = 42 bytes, which makes 56 base64 characters without padding.
  std::string blob = "Ed" + asText(keys.keyId.data(), keys.keyId.size()) +
                     asText(keys.publicKey.data(), keys.publicKey.size());
  return "untrusted comment: minisign public key " + id + "\n" + update::encodeBase64(blob) + "\n";
}

// The file has two lines and its key line is already base64; encoding the whole text again makes
// it fit a one-line setting.
std::string publicKeySetting(const KeyPair& keys) { return update::encodeBase64(publicKeyFileText(keys)); }

ToolResult<std::string> secretKeyFileText(const KeyPair& keys, const std::optional<std::string>& password) {
  std::array<std::uint8_t, kSecretBlobSize> blob{};
  std::memcpy(blob.data(), "Ed", 2);
  std::memcpy(blob.data() + 2, password ? "Sc" : "\0\0", 2);
  std::memcpy(blob.data() + 4, "B2", 2);
  std::uint8_t* salt = blob.data() + 6;
  // Salt and costs are filled in even without a password, where the reader ignores them.
  randombytes_buf(salt, 32);
  // The minisign tool's cost for secret keys: the same as libsodium's "sensitive" level.
  const std::uint64_t opslimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
  const std::uint64_t memlimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;
  storeLe64(blob.data() + 38, opslimit);
  storeLe64(blob.data() + 46, memlimit);
  std::uint8_t* part = blob.data() + kEncryptedPartOffset;
  std::memcpy(part, keys.keyId.data(), 8);
  std::memcpy(part + 8, keys.secretKey.data(), 64);
  // Stored for keys without a password too; the reader accepts such a key with either this
  // checksum or an all-zero one.
  const auto checksum = checksumOf(keys);
  std::memcpy(part + 72, checksum.data(), 32);
  if (password) {
    if (auto applied = applyPassword(part, *password, salt, opslimit, memlimit); !applied) {
      sodium_memzero(blob.data(), blob.size());
      return std::unexpected(applied.error());
    }
  }
  std::string text = "untrusted comment: minisign encrypted secret key\n" +
                     update::encodeBase64(asText(blob.data(), blob.size())) + "\n";
  sodium_memzero(blob.data(), blob.size());
  return text;
}

ToolResult<bool> secretKeyIsEncrypted(std::string_view fileText) {
  auto blob = secretBlobOf(fileText);
  if (!blob) return std::unexpected(blob.error());
  const bool encrypted = std::memcmp(blob->data() + 2, "Sc", 2) == 0;
  // Anything but the two known tags is refused, so an unknown scheme is not mistaken for a key in
  // the clear.
  if (!encrypted && std::memcmp(blob->data() + 2, "\0\0", 2) != 0) return toolFailure("unsupported key derivation algorithm");
  sodium_memzero(blob->data(), blob->size());
  return encrypted;
}

ToolResult<KeyPair> readSecretKeyFile(std::string_view fileText, const std::optional<std::string>& password) {
  const bool encrypted = PLYX_TRY(secretKeyIsEncrypted(fileText));
  // This needs no check of its own, because secretKeyIsEncrypted has just parsed the same text
  // successfully.
  auto blob = secretBlobOf(fileText);
  std::uint8_t* part = blob->data() + kEncryptedPartOffset;
  if (encrypted) {
    if (!password) return toolFailure("the secret key is encrypted and no password was given");
    // The costs come from the file and not from the constants used for writing, so keys made with
    // other costs open as well.
    PLYX_TRY(applyPassword(part, *password, blob->data() + 6, loadLe64(blob->data() + 38), loadLe64(blob->data() + 46)));
  }
  KeyPair keys;
  std::memcpy(keys.keyId.data(), part, 8);
  std::memcpy(keys.secretKey.data(), part + 8, 64);
  const auto checksum = checksumOf(keys);
  // The minisign tool leaves the checksum of a key without password all zero.
  const std::array<std::uint8_t, 32> zero{};
  // Only a key without a password may skip the checksum.
  const bool unchecked = !encrypted && sodium_memcmp(zero.data(), part + 72, 32) == 0;
  const bool intact = unchecked || sodium_memcmp(checksum.data(), part + 72, 32) == 0;
  sodium_memzero(blob->data(), blob->size());
  // The secret key holds its seed and its public key: they must belong together.
  std::array<std::uint8_t, 32> derived{};
  std::array<std::uint8_t, 64> rebuilt{};
  // Only the first 32 bytes, the seed, are read here. The public key derived from them is then
  // compared with the last 32 bytes of the secret key.
  crypto_sign_seed_keypair(derived.data(), rebuilt.data(), keys.secretKey.data());
  const bool consistent = sodium_memcmp(derived.data(), keys.secretKey.data() + 32, 32) == 0;
  sodium_memzero(rebuilt.data(), rebuilt.size());
  // In an encrypted file damage looks the same as a wrong password, so both give the same message.
  if (!intact || !consistent) {
    sodium_memzero(keys.secretKey.data(), keys.secretKey.size());
    return toolFailure(std::string(encrypted ? kWrongPassword : "the secret key is damaged"));
  }
  // The file has no separate public-key field, so the pair is completed with the derived one.
  keys.publicKey = derived;
  return keys;
}

}  // namespace plyx::release
