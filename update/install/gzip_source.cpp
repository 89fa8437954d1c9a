/*
 * Inflates a gzip package, held in memory or read from a file descriptor, into pieces that
 * libarchive pulls through a callback, and computes CRC-32 on request. open() has to come first,
 * since it sets up zlib and checks the magic bytes. The callback and finish() both go through
 * next(), which calls refill() once zlib has used up its input. The first error stays in error_
 * and makes every later next() fail.
 */
#include "update/install/gzip_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "update/install/archive_library.hpp"

namespace plyx::update {
namespace {

// t[s][i] is the effect of byte i followed by s zero bytes. In t[0], 128 is shifted down to 1 in
// seven steps and the eighth turns it into 0xEDB88320.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc = makeCrcTables();


}  // namespace

// The inversion on entry undoes the one on return, so data can be summed in parts: pass 0 first,
// then each result.
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  // Eight bytes per step (slicing-by-8).
  while (n >= 8) {
    // Shifts give the same word on any byte order. p[0] has seven bytes after it in the block,
    // hence table 7; p[7] has none, hence table 0.
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
          kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {
constexpr std::size_t kPieceSize = 256 * 1024;
}  // namespace

GzipSource::GzipSource(std::span<const std::uint8_t> package) : memory_(package), out_(kPieceSize) {}

// The descriptor stays the caller's to close, after the last read.
GzipSource::GzipSource(int fd) : fd_(fd), in_(kPieceSize), out_(kPieceSize) {}

GzipSource::~GzipSource() {
  if (zReady_) inflateEnd(&z_);
}

bool GzipSource::refill() {
  if (inputEnded_) return false;
  if (fd_ < 0) {
    // zlib counts input in 32-bit units: hand the memory over in slices.
    const std::size_t size = std::min<std::size_t>(memory_.size(), 1u << 30);
    z_.next_in = const_cast<Bytef*>(memory_.data());
    z_.avail_in = static_cast<uInt>(size);
    memory_ = memory_.subspan(size);
    if (memory_.empty()) inputEnded_ = true;
    return size > 0;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, in_.data(), in_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) inputEnded_ = true;
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(n);
    return n > 0;
  }
}

la_ssize_t GzipSource::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
  return -1;
}

UpdateResult<void> GzipSource::open() {
  // Adding 16 makes zlib accept a gzip wrapper and no other.
  if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return ioFailure("out of memory");
  zReady_ = true;
  if (z_.avail_in == 0) refill();
  if (!error_.empty()) return ioFailure(error_);
  // Only the first piece is looked at here; a short first piece is read by inflate itself.
  if (z_.avail_in < 1 || z_.next_in[0] != 0x1f || (z_.avail_in >= 2 && z_.next_in[1] != 0x8b))
    return ioFailure("invalid gzip header");
  return {};
}

int GzipSource::attachTo(const ArchiveLibrary& la, archive* reader) {
  return la.archive_read_open(reader, this, nullptr, readCallback, nullptr);
}

la_ssize_t GzipSource::readCallback(archive*, void* self, const void** buffer) {
  return static_cast<GzipSource*>(self)->next(buffer);
}

la_ssize_t GzipSource::next(const void** buffer) {
  if (!error_.empty()) return -1;
  while (!ended_) {
    if (z_.avail_in == 0 && !refill()) {
      if (!error_.empty()) return -1;
      // Input may end only between members; anywhere else the package is cut short.
      if (memberEnded_) {
        ended_ = true;
        break;
      }
      return fail("unexpected end of the gzip stream");
    }
    // Reset waits until more input is present, and keeps the unread bytes in z_, which start the
    // next member.
    if (memberEnded_) {
      // Another member follows: a fresh header, a fresh checksum.
      if (inflateReset(&z_) != Z_OK) return fail("corrupt gzip stream");
      memberEnded_ = false;
    }
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      memberEnded_ = true;  // zlib has checked this member's checksum and length
    } else if (rc == Z_MEM_ERROR) {
      return fail("out of memory");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(std::string("corrupt gzip stream: ") + (z_.msg ? z_.msg : "invalid data"));
    }
    const std::size_t produced = out_.size() - z_.avail_out;
    // An empty piece is not returned, because libarchive would take 0 for the end of the data.
    if (produced > 0) {
      *buffer = out_.data();
      return static_cast<la_ssize_t>(produced);
    }
  }
  return 0;
}

UpdateResult<void> GzipSource::finish() {
  const void* ignored;
  for (;;) {
    // Draining makes zlib reach and check the last trailer.
    const la_ssize_t n = next(&ignored);
    if (n < 0) return ioFailure(error_);
    if (n == 0) return {};
  }
}

}  // namespace plyx::update
