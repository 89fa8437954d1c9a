#pragma once
// Where a downloading package's bytes go: into its file in large writes, and
// into the signature's prehash, taken on a thread of its own when the machine
// has a second core, so hashing overlaps receiving and writing.
//
// The network hands over pieces of a few KiB; they are gathered into large
// blocks (a bounded few, so memory stays flat whatever the package's size).
// Each full block is written on the receiving thread and then hashed on the
// other, in order.

#include "update/verify/minisign.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace plyx::update {

class PackageSink {
 public:
  // Writes to `fd` (not owned) and hashes into `verifier`, which only this
  // sink touches until finish() has returned.
  PackageSink(int fd, SignatureVerifier& verifier, bool hashAside);
  ~PackageSink();
  PackageSink(const PackageSink&) = delete;
  PackageSink& operator=(const PackageSink&) = delete;

  // Fails with the write's errno.
  std::expected<void, int> append(std::span<const std::uint8_t> piece);
  // Writes and hashes what is left; the verifier is the caller's again after.
  std::expected<void, int> finish();

  static constexpr std::size_t blockSize = std::size_t{1} << 20;
  static constexpr std::size_t blocksInFlight = 3;

 private:
  using Block = std::vector<std::uint8_t>;
  std::expected<void, int> flush();
  void hashLoop();
  void stopHashing();

  int fd_;
  SignatureVerifier& verifier_;
  bool hashAside_;
  Block current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> toHash_;
  std::vector<Block> spare_;
  std::size_t outstanding_ = 0;  // blocks handed to the hashing thread and not yet back
  bool closing_ = false;
  std::thread hasher_;
};

}  // namespace plyx::update
