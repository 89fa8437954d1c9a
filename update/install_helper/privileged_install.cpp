#include "update/install_helper/privileged_install.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/try.hpp"
#include "update/install/archive_extract.hpp"
#include "update/bundle/bundle_marker.hpp"
#include "update/install/bundle_swap.hpp"
#include "update/bundle/install_folders.hpp"
#include "update/bundle/staging.hpp"
#include "update/verify/minisign.hpp"

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<UpdateError> failure(std::string text) { return updateFailure(UpdateErrorKind::Io, std::move(text)); }
std::unexpected<UpdateError> systemFailure(const std::string& what, int error) {
  return failure(what + ": " + std::strerror(error));
}

// The user's file, opened once and never through a link, a FIFO or a device.
UpdateResult<Fd> openPackageOnce(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return systemFailure("cannot open the package " + path.string(), errno);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return failure("the package is not a regular file");
  ::fcntl(fd.get(), F_SETFL, 0);
  return fd;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the package into `copy` (a file only root can reach) and verifies
// the copy's bytes as they go: what is verified is what gets installed, however
// the user's file changes meanwhile.
UpdateResult<void> copyAndVerify(int source, int copy, const HelperSettings& settings, const HelperRequest& request) {
  SignatureVerifier verifier(settings.pubkeyBase64, request.signatureBase64);
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure("cannot read the package", errno);
    if (n == 0) break;
    if (!writeAll(copy, buffer.data(), static_cast<std::size_t>(n)))
      return systemFailure("cannot copy the package", errno ? errno : EIO);
    verifier.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (::fsync(copy) != 0) return systemFailure("cannot copy the package", errno);
  std::vector<std::uint8_t> whole;
  if (verifier.needsWholePackage()) {
    struct stat st{};
    if (::fstat(copy, &st) != 0) return systemFailure("cannot read the package copy", errno);
    whole.resize(static_cast<std::size_t>(st.st_size));
    if (::pread(copy, whole.data(), whole.size(), 0) != static_cast<ssize_t>(whole.size()))
      return failure("cannot read the package copy");
  }
  if (auto verified = verifier.finish(whole); !verified)
    return failure("the package's signature is refused: " + verified.error().message);
  return {};
}

// A file in `folder` (root's own) that nobody else can have opened.
UpdateResult<Fd> createPrivateFile(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return systemFailure("cannot make a private copy of the package", errno);
  return fd;
}

// Owner and group of every entry below and of `root` itself become those of
// the installed bundle; nobody but that owner may write what arrives. (nftw
// takes no context; the helper is one thread.)
uid_t treeUid;
gid_t treeGid;
int giveFinalOwner(const char* path, const struct stat* st, int, struct FTW*) {
  if (::lchown(path, treeUid, treeGid) != 0) return errno;
  if (!S_ISLNK(st->st_mode) && ::chmod(path, st->st_mode & 0755) != 0) return errno;
  return 0;
}

UpdateResult<void> giveTreeItsOwner(const fs::path& root, const struct stat& installed) {
  treeUid = installed.st_uid;
  treeGid = installed.st_gid;
  if (const int rc = ::nftw(root.c_str(), giveFinalOwner, 16, FTW_PHYS); rc != 0)
    return systemFailure("cannot give the new bundle its owner", rc > 0 ? rc : errno);
  // The top folder takes the installed bundle's own mode last: until now only root could enter it.
  if (::chmod(root.c_str(), installed.st_mode & 0755) != 0) return systemFailure("cannot open the new bundle", errno);
  return {};
}

// Runs `argv` (an absolute path first) with no shell; its standard output comes back.
struct Ran {
  bool ok = false;
  std::string output;
};
Ran runProgram(const std::vector<std::string>& argv, bool captureOutput) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  else
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  static char* const emptyEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), emptyEnvironment);
  posix_spawn_file_actions_destroy(&actions);
  Ran ran;
  if (captureOutput) {
    ::close(pipeFds[1]);
    char chunk[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || ran.output.size() > (1 << 16)) break;
      ran.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
  }
  if (spawned != 0) return ran;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return ran;
  ran.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ran;
}

// A folder only root can enter, for the .deb while the package manager reads it.
class PrivateFolder {
 public:
  static UpdateResult<PrivateFolder> create() {
    std::string name = "/tmp/plyx-install-helper-XXXXXX";
    if (!::mkdtemp(name.data())) return systemFailure("cannot make a private folder", errno);
    return PrivateFolder(name);
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ~PrivateFolder() {
    if (!path_.empty()) removeTree(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

}  // namespace

UpdateResult<HelperRequest> parseHelperArguments(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "app" && args[0] != "deb") || args[1].empty() || args[2].empty() ||
      !fs::path(args[1]).is_absolute())
    return failure("usage: plyx-install-helper app|deb <absolute package path> <signature base64>");
  return HelperRequest{args[0], args[1], args[2]};
}

UpdateResult<void> installBundleAsRoot(const HelperSettings& settings, const fs::path& bundle,
                                       const HelperRequest& request) {
  // Only a folder that names itself a bundle of this app is replaced.
  const auto marker = readBundleMarker(bundle);
  if (!marker || !isBundleOf(bundle, settings.identifier, marker->executable))
    return failure("the helper's folder " + bundle.string() + " is no bundle of " + settings.identifier);
  struct stat installed{};
  if (::lstat(bundle.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    return failure("the bundle " + bundle.string() + " is not a folder");
  const fs::path parent = bundle.parent_path();
  auto lock = InstallationLock::take(bundle);
  if (!lock && lock.error() == EWOULDBLOCK) return failure("another installation of this app is in progress");
  if (!lock) return systemFailure("cannot take the installation lock " + installationLockPath(bundle).string(), lock.error());
  sweepStagingLeftovers(bundle, settings.identifier);

  const Fd source = PLYX_TRY(openPackageOnce(request.package));
  // Both folders are root's with mode 0700 until the new tree is final.
  auto backup = StagingFolder::create(parent, backupFolderPrefix, settings.identifier);
  if (!backup) return systemFailure("cannot make a staging folder beside the bundle", backup.error());
  auto extracted = StagingFolder::create(parent, extractFolderPrefix, settings.identifier);
  if (!extracted) return systemFailure("cannot make a staging folder beside the bundle", extracted.error());

  const Fd copy = PLYX_TRY(createPrivateFile(backup->path(), "package"));
  ::unlink((backup->path() / "package").c_str());  // the open descriptor is the only way to it now
  PLYX_TRY(copyAndVerify(source.get(), copy.get(), settings, request));
  // The tree is unpacked one level down: the unpacking gives its top folder the
  // archive's mode, and the staging folder around it stays root's alone.
  const fs::path incoming = extracted->path() / "bundle";
  if (::mkdir(incoming.c_str(), 0700) != 0) return systemFailure("cannot make the unpacking folder", errno);
  const fs::path copyPath = "/proc/self/fd/" + std::to_string(copy.get());
  if (auto unpacked = extractPackageFile(copyPath, incoming); !unpacked)
    return failure("cannot unpack the package: " + unpacked.error().message);
  if (!isBundleOf(incoming, settings.identifier, marker->executable))
    return failure("the package holds no bundle of " + settings.identifier + " with the executable " +
                   marker->executable);
  PLYX_TRY(giveTreeItsOwner(incoming, installed));

  // The same exchange and flushes as an installation without the helper.
  PLYX_TRY(flushFileSystemOf(incoming));
  const auto swapped = swapBundle(incoming, bundle, backup->path() / "current_app");
  if (!swapped) {
    if (!swapped.error().bundleInPlace) backup->release();  // the old bundle survives only there now
    return systemFailure("cannot move the new bundle into place", swapped.error().systemError);
  }
  PLYX_TRY(flushFolder(parent));
  // A fresh modification time tells the system the application changed.
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return {};
}

UpdateResult<void> installDebAsRoot(const HelperSettings& settings, const HelperRequest& request) {
  const Fd source = PLYX_TRY(openPackageOnce(request.package));
  const PrivateFolder folder = PLYX_TRY(PrivateFolder::create());
  const Fd copy = PLYX_TRY(createPrivateFile(folder.path(), "package.deb"));
  PLYX_TRY(copyAndVerify(source.get(), copy.get(), settings, request));
  const std::string deb = (folder.path() / "package.deb").string();

  const Ran fields = runProgram({settings.dpkgDeb, "--show", "--showformat=${Package}\\n${Architecture}\\n", deb}, true);
  if (!fields.ok) return failure("the package manager cannot read the .deb");
  const std::string expected = settings.debPackage + "\n" + settings.debArchitecture + "\n";
  if (fields.output != expected)
    return failure("the .deb is not " + settings.debPackage + " for " + settings.debArchitecture);

  std::vector<std::string> command = settings.dpkgCommand;
  command.insert(command.end(), {"-i", deb});
  if (!runProgram(command, false).ok) return failure("the package manager could not install the update package");
  return {};
}

int runInstallHelper(const HelperSettings& settings, const std::vector<std::string>& args) {
  const auto request = parseHelperArguments(args);
  if (!request) {
    std::fprintf(stderr, "%s\n", request.error().message.c_str());
    return 2;
  }
  UpdateResult<void> done;
  if (request->kind == "deb") {
    done = installDebAsRoot(settings, *request);
  } else {
    // The bundle is the folder the helper itself was installed in, never one the caller names.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    done = ec ? failure("cannot find the helper's own folder") : installBundleAsRoot(settings, self.parent_path(), *request);
  }
  if (!done) {
    std::fprintf(stderr, "plyx-install-helper: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace plyx::update
