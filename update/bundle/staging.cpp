#include "update/bundle/staging.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/private_file.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/bundle/install_folders.hpp"

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

constexpr int lockAttempts = 40;
constexpr useconds_t lockAttemptMicros = 50'000;  // two seconds in all

int openFolder(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

std::unexpected<UpdateError> systemFailure(int error) { return updateFailure(UpdateErrorKind::Io, std::strerror(error)); }

// The owner tag goes last: a removal cut short leaves a folder that the next
// sweep still knows as this app's.
void removeStagingFolder(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename() != stagingOwnerFileName) removeTree(it->path());
  removeTree(folder);
}

}  // namespace

std::string randomFolderSuffix() {
  static constexpr std::string_view kCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (sodium_init() < 0) return {};
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kCharacters[randombytes_uniform(kCharacters.size())];
  return suffix;
}

std::expected<StagingFolder, int> StagingFolder::create(const fs::path& root, std::string_view prefix,
                                                       std::string_view owner) {
  if (sodium_init() < 0) return std::unexpected(EIO);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string name = std::string(prefix) + randomFolderSuffix();
    const fs::path candidate = root / name;
    if (::mkdir(candidate.c_str(), 0700) != 0) {
      error = errno;
      continue;
    }
    const int fd = openFolder(candidate);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      if (fd >= 0) ::close(fd);
      ::rmdir(candidate.c_str());
      return std::unexpected(error);
    }
    StagingFolder folder(candidate, fd);
    if (!owner.empty()) {
      const fs::path tag = candidate / stagingOwnerFileName;
      const int tagFd = ::open(tag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      const bool written = tagFd >= 0 && ::write(tagFd, owner.data(), owner.size()) == ssize_t(owner.size());
      error = errno;
      if (tagFd >= 0) ::close(tagFd);
      if (!written) return std::unexpected(error ? error : EIO);
    }
    return folder;
  }
  return std::unexpected(error);
}

fs::path installationLockPath(const fs::path& bundlePath) {
  return bundlePath.parent_path() / ("." + bundlePath.filename().string() + ".install-lock");
}

std::expected<InstallationLock, int> InstallationLock::take(const fs::path& bundlePath) {
  const fs::path path = installationLockPath(bundlePath);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (::access(bundlePath.parent_path().c_str(), W_OK) != 0) return std::unexpected(EACCES);
    return std::unexpected(error == EACCES || error == EPERM ? EEXIST : error);
  }
  // Root (the install helper) also takes the lock the owner of the bundle's
  // folder made: nobody else could have made a file there.
  struct stat st{}, folder{};
  const bool owned = ::fstat(fd, &st) == 0 &&
                     (st.st_uid == ::geteuid() ||
                      (::geteuid() == 0 && ::stat(bundlePath.parent_path().c_str(), &folder) == 0 &&
                       st.st_uid == folder.st_uid && (folder.st_mode & 022) == 0));
  if (!owned || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_mode & 077) != 0) {
    ::close(fd);
    return std::unexpected(EEXIST);
  }
  // A moment's patience: the installation in progress may be about to end,
  // and the lock of a process that was just killed is let go only soon after.
  for (int attempt = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    const int error = errno;
    if (error != EWOULDBLOCK || attempt == lockAttempts) {
      ::close(fd);
      return std::unexpected(error);
    }
    ::usleep(lockAttemptMicros);
  }
  return InstallationLock(fd);
}

InstallationLock::InstallationLock(InstallationLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstallationLock::~InstallationLock() {
  if (fd_ >= 0) ::close(fd_);
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lockFd_(std::exchange(other.lockFd_, -1)) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    reset();
    path_ = std::exchange(other.path_, {});
    lockFd_ = std::exchange(other.lockFd_, -1);
  }
  return *this;
}

StagingFolder::~StagingFolder() { reset(); }

void StagingFolder::reset() {
  if (!path_.empty()) removeStagingFolder(path_);
  release();
}

void StagingFolder::release() {
  path_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

namespace {

// A leftover is ours when this account made it and it is empty, tagged with
// this app's identifier, or holds a bundle of this app.
bool isOurLeftover(int fd, const fs::path& folder, std::string_view name, std::string_view identifier) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  // Made and killed before anything but its tag (whole or not) went in: nothing of anyone's is lost.
  std::error_code ec;
  bool onlyTag = true;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename() != stagingOwnerFileName) onlyTag = false;
  if (!ec && onlyTag) return true;
  if (const auto tag = readSmallRegularFile(folder / stagingOwnerFileName, 4096); tag && *tag == identifier) return true;
  if (name.starts_with(backupFolderPrefix)) return isBundleOf(folder / "current_app", identifier);
  // An unpacked tree, by the shell itself or one level down by the install helper.
  return isBundleOf(folder, identifier) || isBundleOf(folder / "bundle", identifier);
}

}  // namespace

void sweepStagingLeftovers(const fs::path& bundlePath, std::string_view identifier) {
  const fs::path parent = bundlePath.parent_path();
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(backupFolderPrefix) && !name.starts_with(extractFolderPrefix)) continue;
    const int fd = openFolder(it->path());
    if (fd < 0) continue;
    // A running installation (of this process or another) holds its folders locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isOurLeftover(fd, it->path(), name, identifier)) {
      const fs::path kept = it->path() / "current_app";
      std::error_code typeError;
      if (name.starts_with(backupFolderPrefix) && !fs::exists(fs::symlink_status(bundlePath, typeError))) {
        // Killed between moving the bundle aside and putting the new one in.
        if (::rename(kept.c_str(), bundlePath.c_str()) == 0) (void)flushFolder(parent);
      }
      removeStagingFolder(it->path());
    }
    ::close(fd);
  }
}

UpdateResult<void> flushFileSystemOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemFailure(errno);
  const int rc = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return systemFailure(error);
  return {};
}

UpdateResult<void> flushFolder(const fs::path& folder) {
  const int fd = openFolder(folder);
  if (fd < 0) return systemFailure(errno);
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error != EINVAL) return systemFailure(error);  // EINVAL: a file system without fsync
  return {};
}

}  // namespace plyx::update
