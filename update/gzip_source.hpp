#pragma once
// The decompressed content of a gzip package, as a stream for the tar
// reader, with the gzip trailer's checksum and length verified at the end.
// (libarchive's own gzip filter does not check them, so a damaged stream
// that still inflates would otherwise go unnoticed.)

#include <cstdint>
#include <span>
#include <string>

#include "update/update_error.hpp"

#include <archive.h>

namespace plyx::update {

class GzipSource {
 public:
  explicit GzipSource(std::span<const std::uint8_t> package);
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  ~GzipSource();

  // Opens the stream; fails unless the package starts as a gzip stream.
  UpdateResult<void> open();
  // Hands the tar reader `reader` this stream as its input.
  int attachTo(archive* reader);
  // Reads what the tar reader left and checks the trailer.
  UpdateResult<void> finish();
  // The first decompression error, if any (the tar reader only sees a short read).
  const std::string& error() const { return error_; }

 private:
  static la_ssize_t readCallback(archive*, void* self, const void** buffer);
  la_ssize_t next(const void** buffer);

  std::span<const std::uint8_t> package_;
  archive* raw_ = nullptr;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
  bool ended_ = false;
  std::string error_;
};

// CRC-32 as gzip uses it, continued from `crc`.
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace plyx::update
