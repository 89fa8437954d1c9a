// keygen and sign.
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tools/release/commands.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/key_files.hpp"
#include "tools/release/password.hpp"
#include "tools/release/signing.hpp"
#include "tools/release/update_key.hpp"

namespace plyx::release {
namespace fs = std::filesystem;

// The fixed result lets callers report and leave in one statement, or, in the loop of signCommand,
// store it as the status and go on.
int reportFailure(const std::string& message) {
  std::fprintf(stderr, "plyx-release: %s\n", message.c_str());
  return 1;
}

int keygenCommand(const KeygenOptions& options) {
  const fs::path publicPath = options.publicPath;
  const fs::path secretPath = options.secretPath;
  // Both paths are checked before the password is asked for and before either file is written, so
  // a refusal leaves an existing pair as it was.
  if (!options.force) {
    for (const auto& path : {publicPath, secretPath})
      if (fs::exists(path)) return reportFailure(path.string() + " already exists (-f replaces it)");
  }
  std::optional<std::string> password;
  if (!options.withoutPassword) {
    auto read = readPassword("Password for the new secret key: ", true);
    if (!read) return reportFailure(read.error());
    password = std::move(*read);
  }
  KeyPair keys = generateKeyPair();
  auto secretText = secretKeyFileText(keys, password);
  // The wipe comes before the error check, so it happens on both outcomes. The optional stays
  // engaged, and the message below still uses it to tell an encrypted key from one without a
  // password.
  if (password) sodium_memzero(password->data(), password->size());
  if (!secretText) return reportFailure(secretText.error());
  // The secret half goes first: the new public key is written only once the key that signs for it
  // is on disk.
  auto written = writeFile(secretPath, *secretText, fs::perms(0600));
  sodium_memzero(secretText->data(), secretText->size());
  sodium_memzero(keys.secretKey.data(), keys.secretKey.size());
  if (!written) return reportFailure(written.error());
  if (auto pub = writeFile(publicPath, publicKeyFileText(keys)); !pub) return reportFailure(pub.error());
  std::printf("secret key: %s%s\npublic key: %s\n", secretPath.c_str(), password ? " (encrypted)" : " (no password)",
              publicPath.c_str());
  std::printf("PLYX_UPDATE_PUBKEY=%s\n", publicKeySetting(keys).c_str());
  return 0;
}

// A package must hold a shell that accepts this key's signatures; other files are signed as they are.
ToolResult<void> checkSignable(const std::string& file, const std::string& content, const KeyPair& keys) {
  // The kind comes from the file name alone. A name that stands for no package kind skips the key
  // check and counts as signable.
  const auto kind = packageKindOfName(file);
  if (!kind) return {};
  auto executable = packagedExecutable(content, *kind);
  if (!executable) return toolFailure(file + ": " + executable.error());
  auto facts = readBuildFacts(*executable);
  if (!facts) return toolFailure(file + ": " + facts.error());
  if (auto trusted = checkTrustsKey(*facts, keyIdText(keys.keyId)); !trusted)
    return toolFailure(file + ": " + trusted.error() + " (--allow-key-mismatch signs it anyway, for tests)");
  return {};
}

int signCommand(const SignOptions& options) {
  const std::string& secretPath = options.secretPath;
  auto secretText = readFile(secretPath);
  if (!secretText) return reportFailure(secretText.error());
  // The file itself says whether it is encrypted, so a key stored without a password never causes
  // a prompt.
  auto encrypted = secretKeyIsEncrypted(*secretText);
  if (!encrypted) return reportFailure(secretPath + ": " + encrypted.error());
  std::optional<std::string> password;
  if (*encrypted) {
    auto read = readPassword("Password for " + secretPath + ": ", false);
    if (!read) return reportFailure(read.error());
    password = std::move(*read);
  }
  auto keys = readSecretKeyFile(*secretText, password);
  if (password) sodium_memzero(password->data(), password->size());
  sodium_memzero(secretText->data(), secretText->size());
  if (!keys) return reportFailure(keys.error());

  // A file that fails does not stop the ones after it. Only failures assign the status, so a later
  // success cannot turn it back to 0.
  int status = 0;
  // Taken once before the loop, so the default comments of one run are all given the same time.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  for (const auto& file : options.files) {
    const std::string name = fs::path(file).filename().string();
    const std::string comment = options.trustedComment.value_or(trustedCommentFor(name, now.count()));
    // The trusted comment takes up one line of the signature file, and a line break in it would
    // shift what follows.
    if (comment.find_first_of("\r\n") != std::string::npos) {
      status = reportFailure("a trusted comment is one line: " + file);
      continue;
    }
    auto data = readFile(file);
    if (!data) {
      status = reportFailure(data.error());
      continue;
    }
    if (!options.allowKeyMismatch)
      if (auto signable = checkSignable(file, *data, *keys); !signable) {
        status = reportFailure(signable.error());
        continue;
      }
    // This is a view into the file's content and not a copy, so data must stay alive until the
    // signature text is made.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
    if (auto written = writeFile(file + ".sig", signatureFileText(*keys, bytes, comment, name)); !written) {
      status = reportFailure(written.error());
      continue;
    }
    std::printf("signed %s -> %s.sig\n", file.c_str(), file.c_str());
  }
  // Each file in the loop signs with this key, so it can be wiped only here, after the last one.
  sodium_memzero(keys->secretKey.data(), keys->secretKey.size());
  return status;
}

}  // namespace plyx::release
