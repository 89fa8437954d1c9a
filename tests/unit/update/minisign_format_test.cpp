// Minisign readers and verifier on files built here with libsodium, so that
// every field (algorithm, key id, comments) can be set at will.
#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "update/verify/base64.hpp"
#include "update/verify/minisign.hpp"

namespace plyx::update {
namespace {

// Copies the bytes one for one, zeros included, because encodeBase64 is handed text here and the
// key and signature lines hold raw binary.
std::string bytesText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A throwaway key pair that writes both minisign files by hand. Each Signer gets fresh random keys
// but the same key id, 1 to 8, so two of them differ in key and agree in id until a test changes
// keyId.
struct Signer {
  std::uint8_t pk[32], sk[64];
  std::uint8_t keyId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Signer() {
    // sodium_init() gives 0 on the first call, 1 when the library is already set up and -1 on
    // failure, so a second Signer in the same process passes too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  // The second line is the base64 of 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the
  // public key. The algorithm is written unchecked so that a test can put a wrong one in.
  std::string publicKeyFile(std::string algorithm = "Ed") const {
    std::vector<std::uint8_t> bin(algorithm.begin(), algorithm.end());
    bin.insert(bin.end(), keyId, keyId + 8);
    bin.insert(bin.end(), pk, pk + 32);
    return "untrusted comment: minisign public key\n" + encodeBase64(bytesText(bin)) + "\n";
  }
  std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const {
    std::array<std::uint8_t, 64> sig{};
    // The length pointer may be null because a detached Ed25519 signature has a fixed length of 64
    // bytes.
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk);
    return sig;
  }
  // Builds the four lines: untrusted comment, signature line, trusted comment, global signature.
  // With "ED" the signature is made over the 64-byte BLAKE2b hash of the data; with any other
  // text, "EX" included, over the data itself. The signature line decodes to 2 + 8 + 64 = 74
  // bytes.
  std::string signatureFile(std::span<const std::uint8_t> data, std::string algorithm = "ED",
                            std::string trusted = "timestamp:1") const {
    std::vector<std::uint8_t> signedBytes(data.begin(), data.end());
    if (algorithm == "ED") {
      // Replaces the copied data with room for the hash. The hash below reads from data, not from
      // this vector, so nothing is lost; the null key makes it an unkeyed hash.
      signedBytes.assign(64, 0);
      crypto_generichash_blake2b(signedBytes.data(), 64, data.data(), data.size(), nullptr, 0);
    }
    const auto sig = sign(signedBytes);
    std::vector<std::uint8_t> line(algorithm.begin(), algorithm.end());
    line.insert(line.end(), keyId, keyId + 8);
    line.insert(line.end(), sig.begin(), sig.end());
    // The global signature covers the 64 signature bytes followed by the trusted comment's text,
    // without the "trusted comment: " prefix and without the line end.
    std::vector<std::uint8_t> global(sig.begin(), sig.end());
    global.insert(global.end(), trusted.begin(), trusted.end());
    const auto globalSig = sign(global);
    return "untrusted comment: signature\n" + encodeBase64(bytesText(line)) + "\ntrusted comment: " + trusted +
           "\n" + encodeBase64(std::string(globalSig.begin(), globalSig.end())) + "\n";
  }
};

const std::vector<std::uint8_t> kData = {'p', 'a', 'c', 'k', 'a', 'g', 'e'};

// verifySignature takes each file as base64 of its whole text, so the binary lines inside end up
// encoded twice.
UpdateResult<void> verifyFiles(const std::string& signatureFile, const std::string& publicKeyFile) {
  return verifySignature(kData, encodeBase64(signatureFile), encodeBase64(publicKeyFile));
}

TEST(MinisignFormat, AcceptsBothAlgorithmsAndCarriageReturns) {
  Signer signer;
  EXPECT_TRUE(verifyFiles(signer.signatureFile(kData, "ED"), signer.publicKeyFile()).has_value());
  EXPECT_TRUE(verifyFiles(signer.signatureFile(kData, "Ed"), signer.publicKeyFile()).has_value());
  std::string crlf;
  // The trusted comment was signed without a carriage return, so the reader has to drop it before
  // the global signature is checked, or this file would fail.
  for (char c : signer.signatureFile(kData)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verifyFiles(crlf, signer.publicKeyFile()).has_value());
}

// Each row breaks one field and takes the rest from a good pair of files, so the message can be
// traced to that field.
TEST(MinisignFormat, NamesEachMalformedFieldWithTheVerifiersText) {
  Signer signer;
  const std::string good = signer.signatureFile(kData);
  const std::string key = signer.publicKeyFile();
  // Returns line n, counted from 0, without its line end. The text must have that line: a failed
  // find gives npos, and npos + 1 wraps round to 0.
  const auto lineOf = [](const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  struct Case {
    const char* name;
    std::string signature, key, message;
  };
  const std::string invalid(kMinisignInvalidEncoding);
  // The short fields still decode as base64 and fail on length alone: "Ed1234567" is 9 bytes where
  // a key line has 42, and "RWQ=" is 2 bytes where 74 or 64 are due. For the three-line file,
  // rfind starts at size - 2 to step over the final line end, finds the one before the last line,
  // and the + 1 keeps it.
  const Case cases[] = {
      {"empty key file", good, "", invalid},
      {"key file without key line", good, "untrusted comment: x\n", invalid},
      {"key line not base64", good, "untrusted comment: x\nnot base64!\n", invalid},
      {"key line too short", good, "untrusted comment: x\n" + encodeBase64("Ed1234567") + "\n", invalid},
      {"key algorithm other than Ed", good, signer.publicKeyFile("ED"), std::string(kMinisignUnexpectedAlgorithm)},
      {"signature with three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), key, invalid},
      {"signature line too short", "untrusted comment: s\nRWQ=\n" + lineOf(good, 2) + "\n" + lineOf(good, 3) + "\n",
       key, invalid},
      {"global signature too short",
       "untrusted comment: s\n" + lineOf(good, 1) + "\n" + lineOf(good, 2) + "\nRWQ=\n", key, invalid},
      {"untrusted comment without its prefix", "comment\n" + good.substr(good.find('\n') + 1), key, invalid},
      {"trusted comment without its prefix",
       "untrusted comment: s\n" + lineOf(good, 1) + "\ncomment: x\n" + lineOf(good, 3) + "\n", key, invalid},
      {"signature algorithm unknown", signer.signatureFile(kData, "EX"), key,
       std::string(kMinisignUnsupportedAlgorithm)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verifyFiles(c.signature, c.key);
    ASSERT_FALSE(result.has_value());
    // The kind is compared as well as the text: bad base64 on a line inside a file is a Signature
    // error, while bad base64 around the whole file is a Base64 error, as a later test shows.
    EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::Signature, c.message}));
  }
}

TEST(MinisignFormat, ChecksTheKeyIdBeforeTheSignatureAndTheGlobalSignatureLast) {
  Signer signer, other;
  // Only the first byte of the id changes, 1 to 9, which is enough to make it another key.
  other.keyId[0] = 9;
  // Another key id wins over a signature that would not verify anyway.
  auto result = verifyFiles(other.signatureFile(kData), signer.publicKeyFile());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kMinisignOtherKey);
  // Same key id, other key: the signature fails.
  Signer impostor;
  // The impostor kept the default id, so it gets past the id check and fails on the key itself.
  result = verifyFiles(impostor.signatureFile(kData), signer.publicKeyFile());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kMinisignVerificationFailed);
  // A trusted comment that the global signature does not cover.
  std::string edited = signer.signatureFile(kData, "ED", "timestamp:1");
  // Both texts have 11 characters and the signature line is untouched, so the data's own signature
  // still holds and only the global one can refuse the file.
  edited.replace(edited.find("timestamp:1"), 11, "timestamp:2");
  result = verifyFiles(edited, signer.publicKeyFile());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kMinisignVerificationFailed);
}

TEST(MinisignFormat, KeyErrorsComeBeforeSignatureErrors) {
  // Both texts broken: the key's fault is the one reported.
  auto result = verifySignature(kData, "sig nature", "key text");
  ASSERT_FALSE(result.has_value());
  // The space in the key text is byte 32 and stands at offset 3, counted from 0.
  EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::Base64, "Invalid symbol 32, offset 3."}));
  // A key that is base64 of bytes that are not UTF-8 names the key text.
  const std::string latin1 = encodeBase64("\xff\xfe key");
  result = verifySignature(kData, "sig nature", latin1);
  ASSERT_FALSE(result.has_value());
  // The signature passed here is not valid base64 either, yet the error is about the key's text:
  // the key is decoded and read as text before the signature is looked at.
  EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureText);
  // The message quotes the base64 as it was passed in, not the decoded bytes, which could not be
  // shown as text.
  EXPECT_EQ(result.error().message, "The signature " + latin1 +
                                        " could not be decoded, please check if it is a valid base64 string. The "
                                        "signature must be the contents of the `.sig` file generated by the Shell "
                                        "bundler, as a string.");
}

TEST(SignatureVerifierStream, ChunkedInputVerifiesLikeTheWhole) {
  Signer signer;
  std::vector<std::uint8_t> data(100000);
  // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern along the way, so
  // a chunk that is hashed twice or out of place changes the input.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (const char* algorithm : {"ED", "Ed"}) {
    SCOPED_TRACE(algorithm);
    SignatureVerifier verifier(encodeBase64(signer.publicKeyFile()), encodeBase64(signer.signatureFile(data, algorithm)));
    // 100000 bytes in steps of 4093 make 24 full chunks and a last one of 1768, which the min cuts
    // to size.
    for (std::size_t at = 0; at < data.size(); at += 4093)
      verifier.update(std::span(data).subspan(at, std::min<std::size_t>(4093, data.size() - at)));
    EXPECT_TRUE(verifier.finish(data).has_value());
  }
  // A chunk that went missing in the stream fails the prehashed form.
  SignatureVerifier verifier(encodeBase64(signer.publicKeyFile()), encodeBase64(signer.signatureFile(data)));
  // finish() still receives all 100000 bytes, so the failure shows that the prehashed form is
  // judged by what went through update(), here 5000 bytes.
  verifier.update(std::span(data).subspan(0, 5000));
  const auto result = verifier.finish(data);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kMinisignVerificationFailed);
}

}  // namespace
}  // namespace plyx::update
