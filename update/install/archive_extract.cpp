/*
 * Unpacks a gzip-compressed tar package into a folder that already exists. The two entry points at
 * the end wrap a byte span or an opened file in a GzipSource and pass it to extractFrom, which
 * feeds the tar reader and hands each header to one Extractor. The Extractor places entries
 * relative to the root descriptor, walking parent directories one name at a time without following
 * links. Directory modes and times are collected on the way and applied by finish(), which has to
 * run after the last entry and after the source has checked the rest of its stream.
 */
#include "update/install/archive_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/try.hpp"
#include "update/install/archive_library.hpp"
#include "update/install/archive_path.hpp"
#include "update/install/gzip_source.hpp"

namespace plyx::update {
namespace {

// Sole owner of a file descriptor, with -1 standing for none. A move leaves -1 behind, so a
// descriptor is closed once.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

using Components = std::vector<std::string>;

// The default argument is evaluated at each call, so a bare systemFailure() must come straight
// after the failing system call, before anything else can change errno.
std::unexpected<UpdateError> systemFailure(int error = errno) { return ioFailure(std::strerror(error)); }
std::unexpected<UpdateError> leadsOutside(std::string_view path) {
  return ioFailure("The archive entry `" + std::string(path) + "` leads outside the extraction directory");
}

// A decompression fault shows to the tar reader only as a short read; name the fault itself.
std::string readerError(const ArchiveLibrary& la, archive* reader, const GzipSource& source) {
  if (!source.error().empty()) return source.error();
  const char* text = la.archive_error_string(reader);
  return text ? text : "corrupt archive";
}

struct ArchiveDeleter {
  const ArchiveLibrary* la;
  void operator()(archive* a) const { la->archive_read_free(a); }
};

// Opens the directory chain `dirs` below `rootFd`, never through a symbolic
// link; missing directories are made (default permissions) when `create`.
UpdateResult<UniqueFd> openDirectories(int rootFd, std::span<const std::string> dirs, bool create,
                                       std::string_view entryPath) {
  // Works on a duplicate, so the caller keeps rootFd and the result can be closed on its own. With
  // empty `dirs` the result is simply the root.
  UniqueFd current(::dup(rootFd));
  if (current.get() < 0) return systemFailure();
  for (const auto& name : dirs) {
    // O_NOFOLLOW guards just the last component of a path, which is why the chain is opened name
    // by name: for a/b/c, `a` is opened first, then `b` relative to it, then `c`.
    int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because the open that follows decides whether what is there now is a
      // real directory.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return systemFailure();
      fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      struct stat st{};
      // The failed open does not say clearly that a link was in the way, so the name is examined
      // itself to tell a path through a link from an ordinary system error.
      if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return leadsOutside(entryPath);
      return systemFailure();
    }
    current.reset(fd);
  }
  return current;
}

// Clears the way for a new non-directory entry: anything there but a directory goes.
UpdateResult<void> removeExisting(int parentFd, const std::string& name) {
  // A missing name counts as success. Unlinking drops just this name: a file that shares its data
  // through a hard link keeps its contents, since the new entry gets an inode of its own.
  struct stat st{};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? UpdateResult<void>{} : systemFailure();
  if (S_ISDIR(st.st_mode)) return systemFailure(EISDIR);
  if (::unlinkat(parentFd, name.c_str(), 0) != 0) return systemFailure();
  return {};
}

timespec entryMtime(const ArchiveLibrary& la, archive_entry* entry) {
  // With UTIME_NOW in the nanosecond field the seconds are ignored, so an entry without a time
  // gets the current one.
  if (!la.archive_entry_mtime_is_set(entry)) return {0, UTIME_NOW};
  return {la.archive_entry_mtime(entry), la.archive_entry_mtime_nsec(entry)};
}

// Copies the current entry's data block by block to the offsets the reader reports, leaving gaps
// between blocks as holes. A block of 4096 bytes at offset 8192 sets `end` to 12288, and the
// unwritten 8192 bytes before it read as zeros. An empty block writes nothing but can still raise
// `end`, which becomes the file's final length.
UpdateResult<void> writeFileData(const ArchiveLibrary& la, archive* reader, const GzipSource& source, int fd) {
  const void* block;
  size_t size;
  la_int64_t offset;
  la_int64_t end = 0;
  for (;;) {
    const int rc = la.archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return ioFailure(readerError(la, reader, source));
    const char* bytes = static_cast<const char*>(block);
    for (size_t done = 0; done < size;) {
      // pwrite may take fewer bytes than offered, so the loop goes on from `done`; an interrupted
      // call is repeated.
      const ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<la_int64_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemFailure();
      }
      done += static_cast<size_t>(n);
    }
    end = std::max(end, offset + static_cast<la_int64_t>(size));
  }
  // A sparse file may end in a hole.
  if (::ftruncate(fd, end) != 0) return systemFailure();
  return {};
}

// A directory's final mode and time, held back until finish(). The path is relative to the
// extraction root, and an empty path means the root itself.
struct DeferredDirectory {
  Components path;
  mode_t mode;
  timespec mtime;
};

// Holds the state of one extraction: entry() is called once per header in archive order, then
// finish() once. The library, reader and source are borrowed and must outlive it, and the root
// descriptor stays the caller's to close.
class Extractor {
 public:
  Extractor(const ArchiveLibrary& la, archive* reader, const GzipSource& source, int rootFd)
      : la_(la), reader_(reader), source_(source), rootFd_(rootFd) {}

  UpdateResult<void> entry(archive_entry* entry) {
    const char* rawPath = la_.archive_entry_pathname(entry);
    // The plain path is null when the name cannot be expressed in the current locale; the UTF-8
    // form is tried before giving up.
    if (!rawPath) rawPath = la_.archive_entry_pathname_utf8(entry);
    if (!rawPath) return ioFailure("An archive entry has a path that cannot be read");
    const std::string_view path(rawPath);
    const auto destination = entryDestination(path);
    if (!destination) return leadsOutside(path);
    const mode_t mode = la_.archive_entry_perm(entry) & 0777;  // no set-user-id, set-group-id or sticky
    const mode_t type = la_.archive_entry_filetype(entry);
    const char* hardlink = la_.archive_entry_hardlink(entry);

    // An empty destination is the extraction root. It exists already, so its mode and time are
    // just recorded, and an entry that is not a directory cannot stand for it.
    if (destination->empty()) {
      if (type != AE_IFDIR || hardlink) return ioFailure("The archive entry `" + std::string(path) + "` is not a directory");
      rootMode_ = mode;
      deferred_.push_back({{}, mode, entryMtime(la_, entry)});
      return {};
    }
    const std::string& name = destination->back();
    const std::span<const std::string> parents(destination->data(), destination->size() - 1);

    // Resolve a hard link's target first, so nothing is made for a link that would be refused.
    UniqueFd targetParent;
    if (hardlink) {
      const auto target = entryDestination(hardlink);
      if (!target || target->empty()) return leadsOutside(path);
      targetParent = PLYX_TRY(openDirectories(rootFd_, std::span(target->data(), target->size() - 1), false, path));
      // Copied into a member because `target` ends with this block, while the name is needed again
      // for linkat.
      hardlinkName_ = target->back();
    }
    const UniqueFd parent = PLYX_TRY(openDirectories(rootFd_, parents, true, path));
    const int parentFd = parent.get();

    if (hardlink) {
      PLYX_TRY(removeExisting(parentFd, name));
      // With flags 0, a target that is itself a symbolic link is linked as such rather than
      // followed. Mode and time are not set here, as they belong to the inode shared with the
      // target.
      if (::linkat(targetParent.get(), hardlinkName_.c_str(), parentFd, name.c_str(), 0) != 0) return systemFailure();
      return {};
    }
    switch (type) {
      case AE_IFDIR: return directory(parentFd, *destination, mode, entryMtime(la_, entry));
      case AE_IFREG: return regularFile(parentFd, name, mode, entryMtime(la_, entry));
      case AE_IFLNK: return symlink(parentFd, name, la_.archive_entry_symlink(entry), entryMtime(la_, entry));
      default: return {};  // devices, fifos and sockets have no place in a bundle
    }
  }

  // Directory permissions and times last, deepest first: writing inside a
  // directory changes its time, and a read-only directory refuses new entries.
  UpdateResult<void> finish() {
    // The stable sort keeps archive order among equal depths, so for a directory listed twice,
    // first with 0700 and then with 0755, the later 0755 is applied last and stays.
    std::stable_sort(deferred_.begin(), deferred_.end(),
                     [](const DeferredDirectory& a, const DeferredDirectory& b) { return a.path.size() > b.path.size(); });
    if (!rootMode_) {
      // The mask can be read only by setting it, hence the immediate restore. A root without an
      // entry of its own gets the usual default, for example 0755 under a mask of 022, and keeps
      // its modification time. Appending it after the sort keeps the order, since the root is the
      // shallowest path.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      deferred_.push_back({{}, static_cast<mode_t>(0777 & ~mask), {0, UTIME_OMIT}});
    }
    for (const auto& dir : deferred_) {
      // Nothing needs creating here: each recorded directory was made or found by directory(), and
      // removeExisting refuses to replace one with another kind of entry.
      const UniqueFd fd = PLYX_TRY(openDirectories(rootFd_, dir.path, false, ""));
      const timespec times[2] = {{0, UTIME_OMIT}, dir.mtime};
      if (::fchmod(fd.get(), dir.mode) != 0 || ::futimens(fd.get(), times) != 0) return systemFailure();
    }
    return {};
  }

 private:
  UpdateResult<void> directory(int parentFd, const Components& path, mode_t mode, timespec mtime) {
    const std::string& name = path.back();
    // Starts with 0700 so that entries can be placed inside even when the archive gives the
    // directory a read-only mode such as 0555. A directory already there keeps its contents;
    // anything else under the name, a symbolic link included, is replaced.
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
      if (errno != EEXIST) return systemFailure();
      struct stat st{};
      if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return systemFailure();
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0 || ::mkdirat(parentFd, name.c_str(), 0700) != 0)
          return systemFailure();
      }
    }
    deferred_.push_back({path, mode, mtime});
    return {};
  }

  UpdateResult<void> regularFile(int parentFd, const std::string& name, mode_t mode, timespec mtime) {
    if (auto removed = removeExisting(parentFd, name); !removed) return removed;
    // O_EXCL insists on a newly made file, so the open fails if the name has been taken again
    // since its removal. The file stays at 0600 until its data is complete.
    UniqueFd fd(::openat(parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return systemFailure();
    if (auto written = writeFileData(la_, reader_, source_, fd.get()); !written) return written;
    // Set after the data, because each write would move the modification time again. UTIME_OMIT
    // leaves the access time alone.
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::fchmod(fd.get(), mode) != 0 || ::futimens(fd.get(), times) != 0) return systemFailure();
    return {};
  }

  UpdateResult<void> symlink(int parentFd, const std::string& name, const char* target, timespec mtime) {
    if (!target) return ioFailure("A symbolic link in the archive has no target");
    if (auto removed = removeExisting(parentFd, name); !removed) return removed;
    // The target text is stored as the archive gives it. Later entries whose path runs through
    // this link are refused, because openDirectories does not follow it.
    if (::symlinkat(target, parentFd, name.c_str()) != 0) return systemFailure();
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ::utimensat(parentFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);  // a link's time is cosmetic
    return {};
  }

  const ArchiveLibrary& la_;
  archive* reader_;
  const GzipSource& source_;
  int rootFd_;
  std::string hardlinkName_;
  // Only its presence is tested, to learn whether the archive described the root; the mode that
  // gets applied is the one in deferred_.
  std::optional<mode_t> rootMode_;
  std::vector<DeferredDirectory> deferred_;
};

// Stops at the first failure and leaves what has been written in `folder`; removing it is up to
// the caller.
UpdateResult<void> extractFrom(GzipSource& source, const std::filesystem::path& folder) {
  const ArchiveLibrary& la = *PLYX_TRY(archiveLibrary());
  if (auto opened = source.open(); !opened) return opened;
  std::unique_ptr<archive, ArchiveDeleter> reader(la.archive_read_new(), ArchiveDeleter{&la});
  if (!reader) return systemFailure(ENOMEM);
  // Just the tar format is enabled, as the source hands the reader data that is already
  // decompressed.
  la.archive_read_support_format_tar(reader.get());
  if (source.attachTo(la, reader.get()) != ARCHIVE_OK) return ioFailure(readerError(la, reader.get(), source));

  UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return systemFailure();
  Extractor extractor(la, reader.get(), source, root.get());
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = la.archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still yields a usable header, so extraction goes on; in writeFileData, by
    // contrast, a warning on file data ends it.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return ioFailure(readerError(la, reader.get(), source));
    if (auto done = extractor.entry(entry); !done) return done;
  }
  // Every member's checksum is checked only at its end: read the stream to its last byte.
  if (auto checked = source.finish(); !checked) return checked;
  return extractor.finish();
}

}  // namespace

UpdateResult<void> extractPackage(std::span<const std::uint8_t> package, const std::filesystem::path& folder) {
  GzipSource source(package);
  return extractFrom(source, folder);
}

UpdateResult<void> extractPackageFile(const std::filesystem::path& package, const std::filesystem::path& folder) {
  UniqueFd file(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return systemFailure();
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Declared after `file`, so the source is destroyed before the descriptor it reads from is
  // closed.
  GzipSource source(file.get());
  return extractFrom(source, folder);
}

}  // namespace plyx::update
