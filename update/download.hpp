#pragma once
// Fetching a release's package into memory, with progress hooks, and
// accepting it only when its minisign signature verifies.

#include "update/update_state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plyx::update {

// Called per piece of body: (piece length, Content-Length when announced).
using DownloadChunkHook = std::function<void(std::size_t pieceLength, std::optional<std::uint64_t> announcedLength)>;
// Called once when the body has ended, before the signature is checked.
using DownloadFinishHook = std::function<void()>;

// Blocks the calling thread for the transfer. Returns the package bytes only
// after the signature verified; no unverified byte leaves this function.
UpdateResult<std::vector<std::uint8_t>> downloadPackage(const UpdateInfo& info, const DownloadChunkHook& onChunk,
                                                        const DownloadFinishHook& onFinish);

}  // namespace plyx::update
