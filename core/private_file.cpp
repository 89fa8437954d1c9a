/*
 * Replaces files through a temporary sibling and reads files under a size cap. A writer goes from
 * create through any number of writes to one commit, which syncs, closes and renames. The
 * descriptor doubles as the state: -1 means committed, failed in commit or moved from, and then
 * the destructor has nothing to clean up. Both public readers share one routine and differ in
 * whether a final link is followed and the owner checked.
 */
#include "core/private_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/try.hpp"

namespace plyx {
namespace {

std::string randomSuffix() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 12> bytes{};
  std::size_t got = 0;
  // The call may deliver fewer bytes than asked, so the loop continues from what has arrived.
  // Bytes never filled stay zero and become the letter a.
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // with no randomness the exclusive create still refuses any planted name
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += alphabet[byte % alphabet.size()];
  return suffix;
}

// The error number comes in as an argument because building the message can itself change errno.
Error systemError(const char* what, const std::filesystem::path& path, int error) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

}  // namespace

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& target, mode_t mode) {
  // A bare file name has an empty parent path, hence ".". The temporary must share the target's
  // folder, since rename cannot cross file systems.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto temporary = folder / ("." + target.filename().string() + "." + randomSuffix() + ".partial");
    // O_EXCL with O_CREAT never follows a link at the name; 0600 until the mode is set.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name collision is worth another random name; any other failure would repeat and is
      // reported at once.
      if (errno == EEXIST) continue;
      return std::unexpected(systemError("cannot write", target, errno));
    }
    // From here the writer owns the descriptor and the name, so the early returns below close and
    // remove the file.
    AtomicFileWriter writer(target, std::move(temporary), fd);
    struct stat status{};
    // The mode given to open is narrowed by the umask; fchmod sets it exactly.
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &status) != 0) return std::unexpected(systemError("cannot write", target, errno));
    // The mask includes the setuid, setgid and sticky bits, so these must match too. A link count
    // of 1 means the file has no second name.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 07777) != mode || status.st_uid != ::geteuid() || status.st_nlink != 1)
      return std::unexpected(Error{"cannot write " + target.string() + ": the temporary file is not ours alone"});
    return writer;
  }
  return std::unexpected(systemError("cannot write", target, EEXIST));
}

// Taking the descriptor leaves -1 behind; otherwise the moved-from writer's destructor would
// delete the file its successor is still writing.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), fd_(std::exchange(other.fd_, -1)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

Result<void> AtomicFileWriter::failure(int error) const {
  return std::unexpected(systemError("cannot write", target_, error));
}

Result<void> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return failure(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A signal before any byte was written is no error; a partial write just shortens the
    // remaining view.
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written for a non-empty request leaves errno unset, so EIO stands in; continuing
    // could loop forever.
    if (n <= 0) return failure(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> AtomicFileWriter::commit() {
  if (fd_ < 0) return failure(EBADF);
  // The data must be on disk before the rename, or a crash could leave the target name pointing at
  // incomplete content.
  if (::fsync(fd_) != 0) return failure(errno);
  // The descriptor is given up before close so the destructor cannot close the same number again.
  // The destructor then also skips the unlink, so the failure paths below remove the temporary
  // themselves.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    // Saved first because unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary_.c_str());
    return failure(error);
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    return failure(error);
  }
  const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  // Syncing the folder makes the rename itself durable. The new content is already in place by
  // now, so a failure here is not reported.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return {};
}

Result<void> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  AtomicFileWriter writer = PLYX_TRY(AtomicFileWriter::create(target, mode));
  // On an error the early return destroys the writer, which removes the temporary and leaves the
  // old target untouched.
  PLYX_TRY(writer.write(bytes));
  return writer.commit();
}

namespace {

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes, bool ownOnly) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (ownOnly ? O_NOFOLLOW : 0));
  if (fd < 0) return std::unexpected(systemError("cannot read", path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status{};
  // The checks look at the open descriptor, not the path, so they describe the very file that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &status) != 0) return std::unexpected(systemError("cannot read", path, errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected(Error{"cannot read " + path.string() + ": not a regular file"});
  if (ownOnly && status.st_uid != ::geteuid())
    return std::unexpected(Error{"cannot read " + path.string() + ": it belongs to another user"});
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes)
    return std::unexpected(Error{"cannot read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes"});
  std::string content;
  // With a cap of 10 the buffer holds 11 bytes: a file of exactly 10 ends with filled at 10 and is
  // accepted, while an eleventh byte proves it too large.
  content.resize(maxBytes + 1);
  std::size_t filled = 0;
  // Read one byte past the cap: a file that grows after fstat is still refused.
  while (filled < content.size()) {
    const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(systemError("cannot read", path, errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxBytes)
    return std::unexpected(Error{"cannot read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes"});
  content.resize(filled);
  return content;
}

}  // namespace

Result<std::string> readSmallRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  return readRegularFile(path, maxBytes, false);
}

Result<std::string> readOwnSmallRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  return readRegularFile(path, maxBytes, true);
}

}  // namespace plyx
