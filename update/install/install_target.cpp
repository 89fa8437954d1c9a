/*
 * Copies four fields of the update info into a target whose launcher, helper and package manager
 * command keep their defaults.
 */
#include "update/install/install_target.hpp"

namespace plyx::update {

InstallTarget installTargetFor(const UpdateInfo& info) {
  return InstallTarget{
      .bundlePath = info.bundle_path,
      .identifier = info.identifier,
      .signature = info.signature,
      .kind = info.bundleKind,
  };
}

}  // namespace plyx::update
