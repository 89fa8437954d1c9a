// Minisign key and signature readers and the verifier on arbitrary input:
// the input is split at the first NUL into a key file and a signature file,
// and the verifier runs on their base64 forms. Nothing random may verify.
#include <cstdlib>
#include <string_view>

#include "update/verify/base64.hpp"
#include "update/verify/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = text.find('\0');
  const std::string_view keyFile = text.substr(0, split);
  const std::string_view signatureFile = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
  (void)parseMinisignPublicKey(keyFile);
  (void)parseMinisignSignature(signatureFile);
  (void)parseMinisignPublicKey(text);
  (void)parseMinisignSignature(text);
  static const std::uint8_t package[] = {'p', 'k', 'g'};
  if (verifySignature(package, encodeBase64(signatureFile), encodeBase64(keyFile))) std::abort();
  // The raw texts as given, too: the base64 and UTF-8 checks come first.
  (void)verifySignature(package, signatureFile, keyFile);
  return 0;
}
