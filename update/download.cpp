/*
 * Fetches a release's package over HTTP into a freshly created file and hands that file on only
 * once its signature has verified. Each body piece goes through the size checks, the progress hook
 * and the sink, which has both the descriptor and the verifier. After the body the order is fixed:
 * finish the sink, close the file, call the finish hook, verify, then move the staging folder into
 * the shared result. Errors raised inside the body handlers travel as exceptions and are turned
 * into returned errors.
 */
#include "update/download.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/try.hpp"
#include "update/download_status.hpp"
#include "update/http/http_client.hpp"
#include "update/bundle/install_folders.hpp"
#include "update/package_sink.hpp"
#include "update/verify/minisign.hpp"

namespace plyx::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view packageFileName = "package";

// Thrown from the body handler to end the transfer with this error.
struct StopDownload {
  UpdateError error;
};

std::unexpected<UpdateError> ioFailure(int error) { return updateFailure(UpdateErrorKind::Io, std::strerror(error)); }

// Beside the bundle when its folder is writable, so the file is on the volume the install stages on.
UpdateResult<StagingFolder> stagingFolderFor(const UpdateInfo& info) {
  // Starting from EACCES sends an empty bundle path into the same fallback as an unwritable
  // folder.
  std::expected<StagingFolder, int> folder = std::unexpected(EACCES);
  if (!info.bundle_path.empty()) folder = StagingFolder::create(info.bundle_path.parent_path(), extractFolderPrefix, info.identifier);
  // Other errors, such as a full disk, are reported instead of retried in the temporary folder.
  if (!folder && (folder.error() == EACCES || folder.error() == EPERM || folder.error() == EROFS))
    folder = StagingFolder::create(installTemporaryRoot(), extractFolderPrefix);
  if (!folder) return ioFailure(folder.error());
  return std::move(*folder);
}

// The package file, open for writing; closed on every path.
class PackageFile {
 public:
  // O_EXCL and O_NOFOLLOW make the open fail if anything, even a symbolic link, already has this
  // name. errno is read even after a successful open, when it means nothing, so openError() looks
  // at fd_ first.
  explicit PackageFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)), error_(errno) {}
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  int fd() const { return fd_; }
  int openError() const { return fd_ < 0 ? error_ : 0; }
  // Closing by hand lets a write error that shows up only at close fail the download; the
  // destructor would drop it. Setting fd_ to -1 keeps the destructor from closing the same number
  // again.
  int closeFile() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  // Must stay declared before error_: members initialise in this order, and error_ has to read
  // errno after the open.
  int fd_;
  int error_;
};

// The legacy signature signs the bytes themselves: map the file for it.
UpdateResult<void> finishOnFile(SignatureVerifier& verifier, const fs::path& file) {
  // A prehashed signature was fed while the body streamed in, so the verifier needs no bytes here.
  if (!verifier.needsWholePackage()) return verifier.finish({});
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ioFailure(errno);
  struct stat st{};
  // mmap refuses a length of zero, so an empty file is passed on as an empty span.
  if (::fstat(fd, &st) != 0 || st.st_size == 0) {
    ::close(fd);
    return verifier.finish({});
  }
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may overwrite errno; the mapping itself stays valid without the
  // descriptor.
  const int error = errno;
  ::close(fd);
  if (mapped == MAP_FAILED) return ioFailure(error);
  auto verified = verifier.finish({static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(st.st_size)});
  ::munmap(mapped, static_cast<std::size_t>(st.st_size));
  return verified;
}

std::string tooLong(std::uint64_t limit, bool announced) {
  return "error decoding response body: the package is longer than " +
         std::string(announced ? "its announced length of " : "the limit of ") + std::to_string(limit) + " bytes";
}

UpdateResult<std::shared_ptr<const StagedPackage>> download(const UpdateInfo& info, const DownloadChunkHook& onChunk,
                                                            const DownloadFinishHook& onFinish,
                                                            std::uint64_t sizeLimit) {
  HeaderMap headers = info.headers;
  if (!headers.contains("Accept")) headers.append("Accept", "application/octet-stream");

  const UpdateSettings defaults{};
  const UpdateSettings& settings = info.settings ? *info.settings : defaults;
  auto client = PLYX_TRY(HttpClient::create(HttpClientOptions{
      .userAgent = updaterUserAgent(info.current_version),
      .acceptInvalidCerts = settings.dangerousAcceptInvalidCerts,
      .acceptInvalidHostnames = settings.dangerousAcceptInvalidHostnames,
      .allowInsecureRedirects = settings.dangerousInsecureTransportProtocol,
      .timeout = info.timeout,
      .proxy = info.proxy,
      .extraCaPem = info.extraCaPem,
  }));

  // Declared before the output, so on an early return the descriptor is closed first and the
  // folder then goes with the file.
  StagingFolder folder = PLYX_TRY(stagingFolderFor(info));
  const fs::path file = folder.path() / packageFileName;
  PackageFile output(file);
  if (const int error = output.openError()) return ioFailure(error);

  // The prehash is taken as the bytes stream in; decoding problems of the key
  // or the signature are kept by the verifier and reported after the body.
  SignatureVerifier verifier(settings.pubkey, info.signature);
  PackageSink sink(output.fd(), verifier, /*hashAside=*/true);
  // When the head handler returns false, get() still reports success, so the refused status is
  // carried out here and checked afterwards.
  std::optional<long> failedStatus;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;

  UpdateResult<void> sent;
  try {
    sent = client.get(
        info.download_url, headers,
        [&](const HttpResponseHead& head) {
          if (head.status < 200 || head.status > 299) {
            failedStatus = head.status;
            return false;
          }
          announced = head.contentLength;
          if (announced && *announced > sizeLimit)
            throw StopDownload{UpdateError{UpdateErrorKind::Transfer, tooLong(sizeLimit, false)}};
          return true;
        },
        [&](std::span<const std::uint8_t> piece) {
          // Counted before the hook and the write, so an excess piece is neither reported nor
          // stored: with 100 bytes announced and 60 received, a piece of 41 gives 101 and stops
          // the transfer.
          received += piece.size();
          if (announced && received > *announced)
            throw StopDownload{UpdateError{UpdateErrorKind::Transfer, tooLong(*announced, true)}};
          if (received > sizeLimit)
            throw StopDownload{UpdateError{UpdateErrorKind::Transfer, tooLong(sizeLimit, false)}};
          onChunk(piece.size(), announced);
          if (auto appended = sink.append(piece); !appended)
            throw StopDownload{UpdateError{UpdateErrorKind::Io, std::strerror(appended.error())}};
        });
  } catch (const StopDownload& stop) {
    // HttpClient keeps a handler's exception until libcurl has returned and then rethrows it, so
    // it arrives here intact.
    return std::unexpected(stop.error);
  }
  PLYX_TRY(sent);
  if (failedStatus) return updateFailure(UpdateErrorKind::DownloadStatus, downloadStatusText(*failedStatus));
  if (auto finished = sink.finish(); !finished) return ioFailure(finished.error());
  if (const int error = output.closeFile()) return ioFailure(error);

  onFinish();
  PLYX_TRY(finishOnFile(verifier, file));
  // Until this move the local folder owns the file, so a failure above removes it.
  return std::make_shared<const StagedPackage>(std::move(folder), file);
}

}  // namespace

UpdateResult<std::shared_ptr<const StagedPackage>> downloadPackageFile(const UpdateInfo& info,
                                                                       const DownloadChunkHook& onChunk,
                                                                       const DownloadFinishHook& onFinish,
                                                                       std::uint64_t sizeLimit) {
  // Nothing thrown below (an allocation that failed, a hook that threw) leaves as an exception.
  try {
    return download(info, onChunk, onFinish, sizeLimit);
  } catch (const std::bad_alloc&) {
    return updateFailure(UpdateErrorKind::Io, std::strerror(ENOMEM));
  } catch (const std::exception& e) {
    return updateFailure(UpdateErrorKind::Io, e.what());
  } catch (...) {
    return updateFailure(UpdateErrorKind::Io, "The download failed");
  }
}

UpdateResult<std::vector<std::uint8_t>> downloadPackage(const UpdateInfo& info, const DownloadChunkHook& onChunk,
                                                        const DownloadFinishHook& onFinish) {
  // Held until return, so the file exists while it is read and goes when this function ends.
  const auto staged = PLYX_TRY(downloadPackageFile(info, onChunk, onFinish));
  try {
    const auto size = fs::file_size(staged->file());
    std::vector<std::uint8_t> bytes(size);
    const int fd = ::open(staged->file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ioFailure(errno);
    std::size_t done = 0;
    // read() may return fewer bytes than asked, so the loop continues at done. An interrupted call
    // is retried; an early end or another error leaves done short of the size and becomes EIO.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) return ioFailure(EIO);
    return bytes;
  } catch (const std::exception& e) {
    return updateFailure(UpdateErrorKind::Io, e.what());
  }
}

}  // namespace plyx::update
