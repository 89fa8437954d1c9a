#pragma once
// The decompressed content of a gzip package, as a stream for the tar
// reader. Every member of a multi-member stream is read, each with its own
// checksum and length checked (zlib checks each member's trailer).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <archive.h>
#include <zlib.h>

#include "update/update_error.hpp"

namespace plyx::update {

struct ArchiveLibrary;

class GzipSource {
 public:
  // Reads the package from memory.
  explicit GzipSource(std::span<const std::uint8_t> package);
  // Reads the package from an open file, from its current offset, in pieces.
  explicit GzipSource(int fd);
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  ~GzipSource();

  // Opens the stream; fails unless the package starts as a gzip stream.
  UpdateResult<void> open();
  // Hands the tar reader `reader` this stream as its input.
  int attachTo(const ArchiveLibrary& la, archive* reader);
  // Reads what the tar reader left, to the end of the last member.
  UpdateResult<void> finish();
  // The first decompression error, if any (the tar reader only sees a short read).
  const std::string& error() const { return error_; }

 private:
  static la_ssize_t readCallback(archive*, void* self, const void** buffer);
  la_ssize_t next(const void** buffer);
  bool refill();
  la_ssize_t fail(std::string text);

  std::span<const std::uint8_t> memory_;
  int fd_ = -1;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
  z_stream z_{};
  bool zReady_ = false;
  bool inputEnded_ = false;
  bool memberEnded_ = false;
  bool ended_ = false;
  std::string error_;
};

// CRC-32 as gzip uses it, continued from `crc`.
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace plyx::update
