#pragma once
// The folders an installation stages its work in: hidden siblings of the
// installed bundle, so that the new bundle is renamed into place on the same
// file system (a tmpfs /tmp or a separate /home would make that rename fail),
// and the flushing that makes the swap survive a power cut.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/update_error.hpp"

namespace plyx::update {

// Name prefixes of the backup and extraction folders beside the bundle.
inline constexpr std::string_view backupFolderPrefix = ".shell_current_app";
inline constexpr std::string_view extractFolderPrefix = ".shell_updated_app";

// A folder `<root>/<prefix>XXXXXX` (private to the user) that is removed with
// everything inside when the object goes, unless released. It holds an
// exclusive lock on the folder while it lives, so a sweep by another process
// never removes the work of an installation that is still running.
class StagingFolder {
 public:
  // Fails with the system error number (EACCES when `root` is not writable).
  // An `owner` (the app identifier) is written into the folder as its owner
  // tag, so that a sweep knows the folder for this app's even when an
  // installation was killed before anything else went in.
  static std::expected<StagingFolder, int> create(const std::filesystem::path& root, std::string_view prefix,
                                                  std::string_view owner = {});

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder (and lets its lock go): something that must survive is in it.
  void release();

 private:
  StagingFolder(std::filesystem::path path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  void reset();

  std::filesystem::path path_;
  int lockFd_ = -1;
};

// An exclusive lock for the length of one installation over a bundle: a
// second process installing over the same bundle (a second shell) is refused
// instead of racing the first. It is a file beside the bundle that only who
// may replace the bundle can create (the bundle's owner, or root on the
// administrator path), opened without following a link and checked to be a
// regular file of this account's own, so no other local user can hold it.
class InstallationLock {
 public:
  // Fails with EWOULDBLOCK when another process still holds it after two
  // seconds; with EACCES when this account may not write the bundle's folder
  // (the administrator path takes root's lock); with ELOOP or EEXIST when
  // something not this account's own is at the lock's name.
  static std::expected<InstallationLock, int> take(const std::filesystem::path& bundlePath);

  InstallationLock(InstallationLock&& other) noexcept;
  InstallationLock& operator=(InstallationLock&&) = delete;
  InstallationLock(const InstallationLock&) = delete;
  ~InstallationLock();

 private:
  explicit InstallationLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file's path for a bundle: `<parent>/.<bundle name>.install-lock`.
std::filesystem::path installationLockPath(const std::filesystem::path& bundlePath);

// The owner tag's file name inside a staging folder; an unpacked tree loses
// it before it becomes the bundle.
inline constexpr std::string_view stagingOwnerFileName = ".plyx-staging-owner";

// Six random letters and digits, for the name of a staging folder.
std::string randomFolderSuffix();

// Removes what installations killed midway left beside `bundlePath`: folders
// with the two prefixes that no running installation holds, that belong to
// this account and hold a bundle marked with `identifier` (another app's
// leftovers in a shared folder are never touched). When the bundle itself is
// missing and a backup folder holds it as "current_app", the backup goes back
// into place first; the install helper leaves the same layout.
void sweepStagingLeftovers(const std::filesystem::path& bundlePath, std::string_view identifier);

// Writes everything cached for the file system holding `path` to disk.
UpdateResult<void> flushFileSystemOf(const std::filesystem::path& path);

// Writes a folder's own entry list to disk (after renames inside it).
UpdateResult<void> flushFolder(const std::filesystem::path& folder);

}  // namespace plyx::update
