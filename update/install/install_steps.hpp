#pragma once
// The steps the package formats (update/install/formats/) share: installing
// one at a time, asking for administrator rights on the main thread, and
// replacing a marked bundle folder with one unpacked beside it.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "update/install/install_target.hpp"
#include "update/update_error.hpp"

namespace plyx::update {

// Held for the length of an installation: they run one at a time process-wide.
std::mutex& installationMutex();

// The system error's text as the input/output error.
std::unexpected<UpdateError> systemIoFailure(int error);

// Runs `commandLine` through the target's administrator hook on the main
// thread and waits for it; false when it failed or could not be posted.
bool runAsAdministratorOnMainThread(const InstallTarget& target, const std::vector<std::string>& commandLine);

// Fills the given empty folder with the new bundle.
using Unpack = std::function<UpdateResult<void>(const std::filesystem::path& folder)>;

// Replaces the target's marked bundle folder with what `unpack` puts in a
// staging folder beside it (or in the temporary folder when the bundle's
// folder is not writable, moving it in as administrator), after checking
// that it holds a bundle of the same app; serialised by installationMutex().
UpdateResult<void> replaceBundleFolder(const InstallTarget& target, const Unpack& unpack);

}  // namespace plyx::update
