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

#include "update/bundle/install_folders.hpp"

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

constexpr int lockAttempts = 40;
constexpr useconds_t lockAttemptMicros = 50'000;  // two seconds in all

int openFolder(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

std::unexpected<UpdateError> systemFailure(int error) { return updateFailure(UpdateErrorKind::Io, std::strerror(error)); }

}  // namespace

std::string randomFolderSuffix() {
  static constexpr std::string_view kCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (sodium_init() < 0) return {};
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kCharacters[randombytes_uniform(kCharacters.size())];
  return suffix;
}

std::expected<StagingFolder, int> StagingFolder::create(const fs::path& root, std::string_view prefix) {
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
    return StagingFolder(candidate, fd);
  }
  return std::unexpected(error);
}

std::expected<InstallationLock, int> InstallationLock::take(const fs::path& folder) {
  const int fd = openFolder(folder);
  if (fd < 0) return std::unexpected(errno);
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
  if (!path_.empty()) removeTree(path_);
  release();
}

void StagingFolder::release() {
  path_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void sweepStagingLeftovers(const fs::path& bundlePath) {
  const fs::path parent = bundlePath.parent_path();
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(backupFolderPrefix) && !name.starts_with(extractFolderPrefix)) continue;
    std::error_code typeError;
    if (!it->is_directory(typeError) || it->is_symlink(typeError)) continue;
    const int fd = openFolder(it->path());
    if (fd < 0) continue;
    // A running installation (of this process or another) holds its folders locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      const fs::path kept = it->path() / "current_app";
      if (name.starts_with(backupFolderPrefix) && !fs::exists(fs::symlink_status(bundlePath, typeError)) &&
          fs::is_directory(fs::symlink_status(kept, typeError))) {
        // Killed between moving the bundle aside and putting the new one in.
        if (::rename(kept.c_str(), bundlePath.c_str()) == 0) (void)flushFolder(parent);
      }
      removeTree(it->path());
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
