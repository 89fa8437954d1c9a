#pragma once
// Fetching a release's package into a file as it arrives, with progress
// hooks, hashing it on the way and accepting it only when its minisign
// signature verifies after the last byte.

#include "update/bundle/staging.hpp"
#include "update/update_state.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plyx::update {

// Called per piece of body: (piece length, Content-Length when announced).
using DownloadChunkHook = std::function<void(std::size_t pieceLength, std::optional<std::uint64_t> announcedLength)>;
// Called once when the body has ended, before the signature is checked.
using DownloadFinishHook = std::function<void()>;

// A package larger than this is refused, announced or not.
inline constexpr std::uint64_t packageSizeLimit = std::uint64_t{4} << 30;

// A verified package in a file of its own, inside a hidden staging folder
// beside the bundle (or in the temporary folder when the bundle's folder is
// not writable). The folder and the file go with the last holder.
class StagedPackage {
 public:
  StagedPackage(StagingFolder folder, std::filesystem::path file) : folder_(std::move(folder)), file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

 private:
  StagingFolder folder_;
  std::filesystem::path file_;
};

// Blocks the calling thread for the transfer. The body goes to the file as
// it arrives; memory use does not grow with the package. A body longer than
// its announced length, or over `sizeLimit`, fails with the transfer error.
// No unverified file leaves this function: on any failure it is removed.
UpdateResult<std::shared_ptr<const StagedPackage>> downloadPackageFile(const UpdateInfo& info,
                                                                       const DownloadChunkHook& onChunk,
                                                                       const DownloadFinishHook& onFinish,
                                                                       std::uint64_t sizeLimit = packageSizeLimit);

// The same, handing back the verified bytes (read from the staged file).
UpdateResult<std::vector<std::uint8_t>> downloadPackage(const UpdateInfo& info, const DownloadChunkHook& onChunk,
                                                        const DownloadFinishHook& onFinish);

}  // namespace plyx::update
