/*
 * Replaces the installed bundle by renaming, trying an atomic exchange first and two plain renames
 * where that is unsupported. A failure carries the system error and whether the installed bundle
 * is still at its path. The gate is separate: the swap functions do not touch it, so a caller
 * brackets a swap with enter and leave.
 */
#include "update/install/bundle_swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "update/bundle/install_folders.hpp"

namespace plyx::update {
namespace fs = std::filesystem;

std::expected<void, SwapFailure> swapBundleByTwoRenames(const fs::path& newBundle, const fs::path& bundlePath,
                                                        const fs::path& oldBundleDestination) {
  if (::rename(bundlePath.c_str(), oldBundleDestination.c_str()) != 0) return std::unexpected(SwapFailure{errno, true});
  std::error_code ec;
  if (fs::exists(fs::symlink_status(bundlePath, ec)) && !removeTree(bundlePath)) {
    // Something appeared at the bundle's path meanwhile and stays; the old bundle cannot go back over it.
    return std::unexpected(SwapFailure{ENOTEMPTY, false});
  }
  if (::rename(newBundle.c_str(), bundlePath.c_str()) != 0) {
    // Saved first, because the rename back can overwrite errno.
    const int error = errno;
    const bool restored = ::rename(oldBundleDestination.c_str(), bundlePath.c_str()) == 0;
    return std::unexpected(SwapFailure{error, restored});
  }
  return {};
}

std::expected<void, SwapFailure> swapBundle(const fs::path& newBundle, const fs::path& bundlePath,
                                            const fs::path& oldBundleDestination) {
  if (::renameat2(AT_FDCWD, newBundle.c_str(), AT_FDCWD, bundlePath.c_str(), RENAME_EXCHANGE) == 0) {
    // The old bundle now sits where the new one was; the caller removes it with that folder.
    ::rename(newBundle.c_str(), oldBundleDestination.c_str());
    return {};
  }
  const int error = errno;
  // These three mean the exchange is unsupported, so two renames may still work; any other error
  // is final, with nothing moved yet.
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return std::unexpected(SwapFailure{error, true});
  return swapBundleByTwoRenames(newBundle, bundlePath, oldBundleDestination);
}

bool SwapGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++active_;
  return true;
}

void SwapGate::leave() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

void SwapGate::closeAndWait() {
  std::unique_lock lock(mutex_);
  // Set under the mutex that enter() takes, so no swap can slip in between closing and waiting;
  // the gate never reopens.
  closed_ = true;
  idle_.wait(lock, [this] { return active_ == 0; });
}

SwapGate& installSwapGate() {
  static SwapGate gate;
  return gate;
}

}  // namespace plyx::update
