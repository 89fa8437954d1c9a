#pragma once
// What the page's update commands keep in the calling web view's resource
// table between calls; the page holds only their ids.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/resource_table.hpp"
#include "update/download.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

// A release found by `check`. Never changed once stored: a download works on a copy.
struct FoundUpdate final : PageResource {
  explicit FoundUpdate(UpdateInfo found) : info(std::move(found)) {}
  const UpdateInfo info;
};

// The file of a package whose signature verified. Closing the id leaves the
// file to holders already using it (an installation in progress); it is
// removed with the last holder.
struct DownloadedPackage final : PageResource {
  explicit DownloadedPackage(std::shared_ptr<const StagedPackage> verified) : package(std::move(verified)) {}
  const std::shared_ptr<const StagedPackage> package;
};

}  // namespace plyx::update
