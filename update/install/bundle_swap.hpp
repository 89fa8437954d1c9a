#pragma once
// Putting a new bundle in place of the installed one, so that a crash at any
// instant leaves one of the two whole at the bundle's path.

#include <expected>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace plyx::update {

// Why a swap failed: the system error, and whether the installed bundle is
// still at its path (it is unless putting it back failed too).
struct SwapFailure {
  int systemError = 0;
  bool bundleInPlace = true;
};

// Exchanges `newBundle` and `bundlePath` in one step where the file system
// can; the old bundle then ends up at `oldBundleDestination`. Falls back to
// two renames elsewhere. A permission failure leaves both untouched.
std::expected<void, SwapFailure> swapBundle(const std::filesystem::path& newBundle,
                                            const std::filesystem::path& bundlePath,
                                            const std::filesystem::path& oldBundleDestination);

// The fallback: the installed bundle to `oldBundleDestination`, then the new
// one to `bundlePath`; when the second rename fails the old bundle goes back.
std::expected<void, SwapFailure> swapBundleByTwoRenames(const std::filesystem::path& newBundle,
                                                        const std::filesystem::path& bundlePath,
                                                        const std::filesystem::path& oldBundleDestination);

// Lets the process exit wait for a swap in progress, and keeps new swaps from
// starting once it has closed.
class SwapGate {
 public:
  bool enter();  // false once closed
  void leave();
  void closeAndWait();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  bool closed_ = false;
};

SwapGate& installSwapGate();

}  // namespace plyx::update
