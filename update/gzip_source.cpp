/*
 * Decompresses a gzip package with one libarchive reader and feeds the result to another, the tar
 * reader, through a read callback. Calls go open(), attachTo(), the tar reader's own reads, then
 * finish(). Each decompressed block, whether the tar reader or finish() asks for it, passes
 * through next(), which keeps the running checksum and length that finish() compares with the
 * trailer.
 */
#include "update/gzip_source.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>

namespace plyx::update {
namespace {

// t[0] holds the CRC step for one byte; t[s][i] is that of byte i followed by s zero bytes. For i
// = 128, seven shifts leave 1 and the eighth step gives t[0][128] = 0xEDB88320.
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

std::unexpected<UpdateError> ioFailure(std::string text) { return updateFailure(UpdateErrorKind::Io, std::move(text)); }

std::string archiveError(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text ? text : fallback;
}

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // The inversion here undoes the one at the previous return, so a stream can be fed in pieces,
  // starting from 0.
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  // Eight bytes per step (slicing-by-8).
  while (n >= 8) {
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

GzipSource::GzipSource(std::span<const std::uint8_t> package) : package_(package) {}

GzipSource::~GzipSource() {
  if (raw_) archive_read_free(raw_);
}

UpdateResult<void> GzipSource::open() {
  raw_ = archive_read_new();
  if (!raw_) return ioFailure("out of memory");
  archive_read_support_filter_gzip(raw_);
  archive_read_support_format_raw(raw_);
  // libarchive reads the package in place, so its bytes must stay valid while the stream is read.
  if (archive_read_open_memory(raw_, package_.data(), package_.size()) != ARCHIVE_OK)
    return ioFailure(archiveError(raw_, "invalid gzip header"));
  archive_entry* entry = nullptr;
  const int rc = archive_read_next_header(raw_, &entry);
  // The raw format accepts content of any kind, so uncompressed input is caught here by its
  // filter.
  if (archive_filter_code(raw_, 0) != ARCHIVE_FILTER_GZIP) return ioFailure("invalid gzip header");
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return ioFailure(archiveError(raw_, "invalid gzip header"));
  return {};
}

// Registers this object's address, so the object must outlive the reader's reads.
int GzipSource::attachTo(archive* reader) { return archive_read_open(reader, this, nullptr, readCallback, nullptr); }

la_ssize_t GzipSource::readCallback(archive*, void* self, const void** buffer) {
  return static_cast<GzipSource*>(self)->next(buffer);
}

la_ssize_t GzipSource::next(const void** buffer) {
  if (ended_) return 0;
  size_t size = 0;
  la_int64_t offset = 0;
  const int rc = archive_read_data_block(raw_, buffer, &size, &offset);
  if (rc == ARCHIVE_EOF) {
    ended_ = true;
    return 0;
  }
  if (rc != ARCHIVE_OK) {
    if (error_.empty()) error_ = archiveError(raw_, "corrupt gzip stream");
    return -1;
  }
  crc_ = crc32Update(crc_, {static_cast<const std::uint8_t*>(*buffer), size});
  length_ += size;
  return static_cast<la_ssize_t>(size);
}

UpdateResult<void> GzipSource::finish() {
  const void* ignored;
  // The tar reader can stop before the stream's end, but the checksum covers all of it.
  while (!ended_)
    if (next(&ignored) < 0) return ioFailure(error_);
  // Ten header bytes plus the eight of the trailer read below.
  if (package_.size() < 18) return ioFailure("corrupt gzip stream");
  const std::uint8_t* t = package_.data() + package_.size() - 8;
  const std::uint32_t crc = t[0] | t[1] << 8 | t[2] << 16 | std::uint32_t{t[3]} << 24;
  const std::uint32_t length = t[4] | t[5] << 8 | t[6] << 16 | std::uint32_t{t[7]} << 24;
  // gzip stores the length modulo 2^32: 4 GiB plus 5 bytes is recorded as 5.
  if (crc != crc_ || length != static_cast<std::uint32_t>(length_))
    return ioFailure("corrupt gzip stream does not have a matching checksum");
  return {};
}

}  // namespace plyx::update
