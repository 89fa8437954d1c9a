// Verification against keys and signatures made by the real minisign tool.
#include <gtest/gtest.h>

#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"
#include "update/verify/minisign.hpp"

namespace plyx::update {
namespace {

using test::MinisignKeyPair;

// Each test gets a new instance, and so its own scratch folder, key pair and signed payload; a
// test may alter copies or make more keys without touching another's.
class MinisignToolSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = test::makeMinisignKeyPair(folder_.path(), "maker");
    package_ = folder_ / "package.tar.gz";
    data_.resize(300000);
    // The pattern is reproducible but does not simply repeat every 256 bytes: the i / 997 term
    // shifts it, so byte 0 is 0 and byte 1024 is 1. Swapped or repeated chunks would therefore
    // change the data.
    for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<char>(i * 131 + i / 997);
    test::writeFile(package_, data_);
  }
  // A view into data_, valid only while data_ is neither resized nor destroyed.
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size()};
  }

  // Declared first, so it is destroyed last, after the members whose paths lie in it.
  test::ScratchFolder folder_{"plyx-minisign"};
  MinisignKeyPair keys_;
  std::filesystem::path package_;
  std::string data_;
};

TEST_F(MinisignToolSignatures, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = test::minisignSign(keys_, package_, legacy);
    // The verifier takes the whole signature file as one base64 string, not the tool's raw text.
    const auto result = verifySignature(bytes(), encodeBase64(sig), keys_.publicKeyBase64());
    EXPECT_TRUE(result.has_value()) << result.error().message;
  }
}

TEST_F(MinisignToolSignatures, StreamingVerifierAcceptsTheToolsSignatureInChunks) {
  const std::string signature = encodeBase64(test::minisignSign(keys_, package_));
  for (const auto prehash : {Blake2b512::Engine::Libcrypto, Blake2b512::Engine::Libsodium}) {
    SCOPED_TRACE(prehash == Blake2b512::Engine::Libcrypto ? "libcrypto's prehash" : "libsodium's prehash");
    SignatureVerifier verifier(keys_.publicKeyBase64(), signature, prehash);
    // 300000 bytes make 18 full chunks and a last one of 5088; without the min, subspan would
    // reach past the end there.
    for (std::size_t at = 0; at < data_.size(); at += 16384) verifier.update(bytes().subspan(at, std::min<std::size_t>(16384, data_.size() - at)));
    EXPECT_TRUE(verifier.finish(bytes()).has_value());
  }
}

TEST_F(MinisignToolSignatures, RefusesEveryAlteration) {
  const std::string sig = test::minisignSign(keys_, package_);
  const std::string legacySig = test::minisignSign(keys_, package_, true);
  const MinisignKeyPair other = test::makeMinisignKeyPair(folder_.path(), "other");
  const std::string otherSig = test::minisignSign(other, package_);

  std::string flippedData = data_;
  // One bit at offset 150000 changes while the length stays the same, so only the content can give
  // it away.
  flippedData[data_.size() / 2] ^= 0x01;
  // A flipped bit inside the signature bytes (line 2, past the algorithm and key id).
  std::string flippedSig = sig;
  const std::size_t sigLine = sig.find('\n') + 1;
  // Character 40 carries the top bits of decoded byte 30; the algorithm and key id fill bytes 0 to
  // 9. Swapping in A or B keeps the line valid base64, so the failure comes from the signature
  // check and not from decoding.
  flippedSig[sigLine + 40] = flippedSig[sigLine + 40] == 'A' ? 'B' : 'A';
  std::string flippedComment = sig;
  // "timestamp:" is 10 characters long, so this hits the first digit and turns it into its
  // neighbour, such as 1 into 0. The package's own signature still matches; the second signature,
  // which covers the trusted comment, does not.
  flippedComment[flippedComment.find("timestamp:") + 10] ^= 0x01;
  std::string flippedLegacyData = data_;
  flippedLegacyData[0] ^= 0x80;

  struct Case {
    const char* name;
    std::string data, signatureBase64, pubkeyBase64;
    UpdateError expected;
  };
  const UpdateError failed{UpdateErrorKind::Signature, "The signature verification failed"};
  // A key id mismatch has its own message, while damaged content or signatures share the general
  // one. In the line break cases, symbol 10 is the newline, and its offset equals the length of
  // the intact base64 text.
  const Case cases[] = {
      {"signature by another key", data_, encodeBase64(otherSig), keys_.publicKeyBase64(),
       {UpdateErrorKind::Signature, "The signature was created with a different key than the one provided"}},
      {"public key with another key id", data_, encodeBase64(sig), other.publicKeyBase64(),
       {UpdateErrorKind::Signature, "The signature was created with a different key than the one provided"}},
      {"one byte of the package changed", flippedData, encodeBase64(sig), keys_.publicKeyBase64(), failed},
      {"one byte of a legacy-signed package changed", flippedLegacyData, encodeBase64(legacySig),
       keys_.publicKeyBase64(), failed},
      {"one byte of the signature changed", data_, encodeBase64(flippedSig), keys_.publicKeyBase64(), failed},
      {"one byte of the trusted comment changed", data_, encodeBase64(flippedComment), keys_.publicKeyBase64(),
       failed},
      {"signature ending in a line break", data_, encodeBase64(sig) + "\n", keys_.publicKeyBase64(),
       {UpdateErrorKind::Base64, "Invalid symbol 10, offset " + std::to_string(encodeBase64(sig).size()) + "."}},
      {"public key ending in a line break", data_, encodeBase64(sig), keys_.publicKeyBase64() + "\n",
       {UpdateErrorKind::Base64,
        "Invalid symbol 10, offset " + std::to_string(keys_.publicKeyBase64().size()) + "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
    const auto result = verifySignature(data, c.signatureBase64, c.pubkeyBase64);
    // Stops the whole test, later cases included, because error() may only be read when there is
    // no value.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(MinisignToolSignatures, RawSignatureTextIsABase64ErrorAtItsFirstBlank) {
  // "untrusted comment: ..." has its first blank at offset 9. The decoder names a
  // stray final byte first when the length leaves exactly one byte over, so
  // the trusted comment is chosen to keep the file's length off that case.
  std::string sig;
  // Each added x lengthens the file by one byte, so a length with remainder 1 becomes remainder 2
  // and the second pass at the latest ends the loop.
  for (std::string comment = "timestamp:1700000000"; ; comment += "x") {
    sig = test::minisignSign(keys_, package_, false, comment);
    if (sig.size() % 4 != 1) break;
  }
  const auto result = verifySignature(bytes(), sig, keys_.publicKeyBase64());
  ASSERT_FALSE(result.has_value());
  // Symbol 32 is the blank after the nine letters of "untrusted". The extra parentheses keep the
  // macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::Base64, "Invalid symbol 32, offset 9."}));
}

TEST_F(MinisignToolSignatures, NonUtf8SignatureTextNamesTheText) {
  // The bytes c0 af are never valid UTF-8, yet their base64 form is well formed, so decoding
  // succeeds and the text check refuses them. The message quotes the base64 input, not the decoded
  // bytes.
  const std::string text = encodeBase64(std::string("untrusted comment: \xc0\xaf\n"));
  const auto result = verifySignature(bytes(), text, keys_.publicKeyBase64());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (UpdateError{UpdateErrorKind::SignatureText,
                         "The signature " + text +
                             " could not be decoded, please check if it is a valid base64 string. The signature "
                             "must be the contents of the `.sig` file generated by the Shell bundler, as a string."}));
}

}  // namespace
}  // namespace plyx::update
