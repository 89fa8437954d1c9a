// The download's sink: every byte reaches the file and the signature's
// prehash once and in order, whatever the piece sizes and however far the
// hashing thread falls behind; a write that fails is reported.
#include "update/package_sink.hpp"

#include "tests/support/minisign_tool.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace plyx::update {
namespace {

constexpr std::size_t block = PackageSink::blockSize;

// The size is also the seed, so a given size yields the same bytes on every run and a failing case
// can be repeated.
std::string randomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(static_cast<unsigned>(size));
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The span only points into the text, so the text has to outlive the call that uses it.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PackageSinkTest : public ::testing::Test {
 protected:
  // Declared before keys because the key pair is made inside this folder, and members are
  // initialised in the order of their declaration.
  test::ScratchFolder folder{"plyx-package-sink"};
  test::MinisignKeyPair keys = test::makeMinisignKeyPair(folder.path(), "maker");

  // Signs through a file that each call overwrites, and returns the signature text in base64, the
  // form in which SignatureVerifier takes it.
  std::string signatureOf(const std::string& bytes) {
    test::writeFile(folder / "signed", bytes);
    return encodeBase64(test::minisignSign(keys, folder / "signed"));
  }
};

TEST_F(PackageSinkTest, WritesAndHashesEveryByteInOrderWhateverThePieces) {
  struct Case {
    std::size_t size;
    std::size_t piece;
  };
  // Sizes around one block, and more blocks than may be in flight at once,
  // in small pieces and in pieces spanning blocks.
  const Case cases[] = {{0, 16384},     {1, 16384},
                        {block - 1, 7919}, {block, 16384},
                        {block + 1, 16384}, {(PackageSink::blocksInFlight + 3) * block + 12345, 16381},
                        {3 * block + 5, 2 * block + 3}};
  // Both ways of hashing run through the same table and must give the same file and the same
  // verdict.
  for (const bool hashAside : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("size " + std::to_string(c.size) + ", piece " + std::to_string(c.piece) +
                   (hashAside ? ", hashed aside" : ", hashed inline"));
      const std::string bytes = randomBytes(c.size);
      const auto file = folder / "package";
      // O_EXCL below refuses an existing file, and the previous case left one under this name.
      std::filesystem::remove(file);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      SignatureVerifier verifier(keys.publicKeyBase64(), signatureOf(bytes));
      {
        // The scope ends the sink before its descriptor is closed and before the verifier is asked
        // for its verdict.
        PackageSink sink(fd, verifier, hashAside);
        // With size 0 the loop does not run, so finish() alone has to cope with an empty package.
        // The last piece may be shorter, since substr stops at the end.
        for (std::size_t at = 0; at < bytes.size(); at += c.piece)
          ASSERT_TRUE(sink.append(asBytes(std::string_view(bytes).substr(at, c.piece))).has_value());
        ASSERT_TRUE(sink.finish().has_value());
      }
      ::close(fd);
      EXPECT_EQ(readAll(file), bytes);
      // No data is passed: the sink has already fed every byte to the verifier, which decides from
      // that hash.
      EXPECT_TRUE(verifier.finish({}).has_value());
    }
  }
}

TEST_F(PackageSinkTest, HashesWhatArrivedNotWhatWasSigned) {
  std::string bytes = randomBytes(2 * block + 100);
  SignatureVerifier verifier(keys.publicKeyBase64(), signatureOf(bytes));
  // The signature was made before this line. Flipping one bit at block + 3 puts the change in the
  // second block, away from both ends of the stream.
  bytes[block + 3] ^= 1;
  // /dev/null takes every write, so append() and finish() succeed and only the signature can
  // object.
  const int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    PackageSink sink(fd, verifier, true);
    ASSERT_TRUE(sink.append(asBytes(bytes)).has_value());
    ASSERT_TRUE(sink.finish().has_value());
  }
  ::close(fd);
  EXPECT_FALSE(verifier.finish({}).has_value());
}

TEST_F(PackageSinkTest, ReportsAWriteThatFails) {
  const std::string bytes = randomBytes(block + 10);
  SignatureVerifier verifier(keys.publicKeyBase64(), signatureOf(bytes));
  test::writeFile(folder / "read-only", "");
  // Writing fails because of the descriptor's mode, not the file's permissions, so the test also
  // holds when run as root.
  const int fd = ::open((folder / "read-only").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    // A full block is written as soon as it is complete.
    PackageSink sink(fd, verifier, true);
    const auto appended = sink.append(asBytes(bytes));
    ASSERT_FALSE(appended.has_value());
    // The error is the errno value of the failed write, handed on unchanged.
    EXPECT_EQ(appended.error(), EBADF);
  }
  {
    // A short rest is written by finish().
    PackageSink sink(fd, verifier, true);
    // Ten bytes do not fill a block, so nothing is written yet and append() succeeds even on this
    // descriptor.
    ASSERT_TRUE(sink.append(asBytes(std::string_view(bytes).substr(0, 10))).has_value());
    const auto finished = sink.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error(), EBADF);
  }
  ::close(fd);
}

}  // namespace
}  // namespace plyx::update
