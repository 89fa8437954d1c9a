/*
 * Gathers incoming bytes into fixed-size blocks, writes each block to a descriptor and feeds it to
 * the signature verifier. The verifier runs either on the calling thread or on a second thread
 * that takes blocks from a queue and hands the emptied buffers back. The mutex guards the queue,
 * the spare buffers, the count of outstanding blocks and the closing flag. The finishing call must
 * come after the last piece, since it flushes the partly filled block and waits for the hashing.
 */
#include "update/package_sink.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plyx::update {
namespace {

std::expected<void, int> writeAll(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// An unknown thread count is reported as 0, which also selects hashing on the calling thread.
PackageSink::PackageSink(int fd, SignatureVerifier& verifier, bool hashAside)
    : fd_(fd), verifier_(verifier), hashAside_(hashAside && std::thread::hardware_concurrency() >= 2) {}

PackageSink::~PackageSink() {
  {
    std::lock_guard lock(mutex_);
    toHash_.clear();  // the download failed: the rest goes unhashed
  }
  stopHashing();
}

std::expected<void, int> PackageSink::append(std::span<const std::uint8_t> piece) {
  while (!piece.empty()) {
    // Capacity is zero only for a new block; a recycled one keeps its memory.
    if (current_.capacity() == 0) current_.reserve(blockSize);
    const std::size_t n = std::min(piece.size(), blockSize - current_.size());
    current_.insert(current_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    piece = piece.subspan(n);
    if (current_.size() == blockSize)
      if (auto flushed = flush(); !flushed) return flushed;
  }
  return {};
}

std::expected<void, int> PackageSink::finish() {
  auto flushed = flush();
  // Joins even when the flush failed; afterwards no other thread touches the verifier.
  stopHashing();
  return flushed;
}

std::expected<void, int> PackageSink::flush() {
  if (current_.empty()) return {};
  if (auto written = writeAll(fd_, current_); !written) return written;
  if (!hashAside_) {
    verifier_.update(current_);
    current_.clear();
    return {};
  }
  std::unique_lock lock(mutex_);
  // Started with the first full or final block. The new thread blocks on the mutex until the wait
  // below releases it.
  if (!hasher_.joinable()) hasher_ = std::thread([this] { hashLoop(); });
  toHash_.push_back(std::move(current_));
  ++outstanding_;
  changed_.notify_all();
  // The next block is a spare one once the hashing thread is that far behind.
  changed_.wait(lock, [this] { return !spare_.empty() || outstanding_ < blocksInFlight; });
  if (!spare_.empty()) {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    current_ = Block();
  }
  return {};
}

void PackageSink::hashLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !toHash_.empty() || closing_; });
    // Reached with an empty queue only when closing, so blocks still queued are hashed before the
    // thread ends.
    if (toHash_.empty()) return;
    Block block = std::move(toHash_.front());
    toHash_.pop_front();
    // Hashing runs unlocked so the writer can queue more meanwhile; one thread taking blocks from
    // the front keeps the bytes in order.
    lock.unlock();
    verifier_.update(block);
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));
    --outstanding_;
    changed_.notify_all();
  }
}

void PackageSink::stopHashing() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // The check allows a second call, from the destructor after finishing, and a thread that never
  // started.
  if (hasher_.joinable()) hasher_.join();
}

}  // namespace plyx::update
